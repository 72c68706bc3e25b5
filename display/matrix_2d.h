// CMatrix2D: the affine matrix that places every display object on the screen, x' = a*x + b*y + c and
// y' = d*x + e*y + f, kept free of the tiny residues that single-precision trigonometry leaves behind.
#pragma once

namespace tolvane {

// Entries smaller than this in magnitude (2^-23) are set to exactly 0 after every matrix operation, so that a
// quarter turn gives an exact permutation and matrices compare equal across frames.
constexpr float kMatrixEpsilon = 1.1920929e-7f;

class CMatrix2D {
public:
    CMatrix2D() = default;
    CMatrix2D(float a, float b, float c, float d, float e, float f) : a(a), b(b), c(c), d(d), e(e), f(f) {}
    virtual ~CMatrix2D() = default;

    // The inverse of m; a singular m (determinant 0) comes back unchanged.
    static CMatrix2D inverse(const CMatrix2D& m);

    // Each operation multiplies this matrix on the right, so it acts first on the local point, and then
    // clears the residues.
    void translate(float x, float y);
    // Degrees, clockwise on screen (y grows downwards).
    void rotate(float degrees);
    void scale(float x, float y);
    // Negates the x column, the y column or both; nothing (not even the clean-up) when neither is set.
    void mirror(bool reverseX, bool reverseY);

    // Sets every entry below kMatrixEpsilon in magnitude to 0.
    void clearResidues();

    float mapX(float x, float y) const { return a * x + b * y + c; }
    float mapY(float x, float y) const { return d * x + e * y + f; }

    // The 2x2 part is exactly the identity (the matrix is a pure translation).
    bool isLinearIdentity() const { return a == 1.0f && b == 0.0f && d == 0.0f && e == 1.0f; }

    bool operator==(const CMatrix2D& other) const {
        return a == other.a && b == other.b && c == other.c && d == other.d && e == other.e && f == other.f;
    }
    bool operator!=(const CMatrix2D& other) const { return !(*this == other); }

    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;
    float e = 1.0f;
    float f = 0.0f;
};

} // namespace tolvane
