#include "display/matrix_2d.h"

#include <cmath>

namespace tolvane {
namespace {

inline void clearResidue(float& value) {
    if (std::fabs(value) < kMatrixEpsilon) value = 0.0f;
}

} // namespace

CMatrix2D CMatrix2D::inverse(const CMatrix2D& m) {
    const float det = m.e * m.a - m.d * m.b;
    if (det == 0.0f) return m;
    const float k = 1.0f / det;
    CMatrix2D result(m.e * k, -m.b * k, (m.b * m.f - m.e * m.c) * k, -m.d * k, m.a * k,
                     (m.d * m.c - m.a * m.f) * k);
    result.clearResidues();
    return result;
}

void CMatrix2D::translate(float x, float y) {
    c += a * x + b * y;
    f += d * x + e * y;
    clearResidues();
}

void CMatrix2D::rotate(float degrees) {
    // The angle is reduced to radians in single precision and only the sine and cosine are taken in double,
    // so that positions come out the same on every build.
    const float theta = degrees / 180.0f * 3.1415927f;
    const float s = float(std::sin(double(theta)));
    const float k = float(std::cos(double(theta)));
    const float na = a * k + b * s, nb = b * k - a * s;
    const float nd = d * k + e * s, ne = e * k - d * s;
    a = na;
    b = nb;
    d = nd;
    e = ne;
    clearResidues();
}

void CMatrix2D::scale(float x, float y) {
    a *= x;
    d *= x;
    b *= y;
    e *= y;
    clearResidues();
}

void CMatrix2D::mirror(bool reverseX, bool reverseY) {
    if (!reverseX && !reverseY) return;
    if (reverseX) {
        a = -a;
        d = -d;
    }
    if (reverseY) {
        b = -b;
        e = -e;
    }
    clearResidues();
}

void CMatrix2D::clearResidues() {
    clearResidue(a);
    clearResidue(b);
    clearResidue(c);
    clearResidue(d);
    clearResidue(e);
    clearResidue(f);
}

} // namespace tolvane
