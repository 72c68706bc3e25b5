/*
 * Reads a plain file on disk through a stdio stream and keeps with it the path given, the native
 * name actually opened and that file's stamp. open goes through openStream against baseFolder and
 * records path and name only after it succeeds. close clears all of them together. copyStateTo
 * opens the native file again rather than sharing the stream, so each destructor closes only its
 * own.
 */
#include "core/file.h"

#include "core/char_code.h"
#include "core/file_system.h"

namespace tolvane {

// The kind is read from the process-wide setting once, here; later changes to that setting do not
// reach this object.
CFile::CFile() : charCodeKind(CharCodeKind) {}

CFile::~CFile() {
    if (stream) std::fclose(stream);
}

std::shared_ptr<CFile> CFile::clone(bool copyState) const {
    auto copy = std::make_shared<CFile>();
    copy->baseFolder = baseFolder;
    if (copyState) copyStateTo(*copy);
    return copy;
}

void CFile::copyStateTo(CFile& copy) const {
    // Closing first means a failed reopen below leaves the copy closed, with no stale path or
    // name.
    copy.close();
    copy.charCodeKind = charCodeKind;
    copy.baseFolder = baseFolder;
    if (!stream) return;
    std::FILE* reopened = openRegularFileForRead(openedNativePath);
    if (!reopened) return;
    off_t position = ftello(stream);
    // When the receiver's position cannot be read, the copy starts at offset 0.
    if (position >= 0) fseeko(reopened, position, SEEK_SET);
    copy.stream = reopened;
    copy.openedNativePath = openedNativePath;
    copy.openedStamp = openedStamp;
    copy.path = path;
    copy.name = name;
}

int CFile::getDescriptor() const {
    return stream ? fileno(stream) : -1;
}

std::string CFile::getSourceFile() const {
    return stream ? openedNativePath : std::string();
}

int CFile::getCharCodeKind() const {
    return charCodeKind;
}

void CFile::setCharCodeKind(int kind) {
    charCodeKind = kind;
}

bool CFile::openStream(const std::string& path, const std::string& folder) {
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
    openedNativePath.clear();
    openedStamp = SFileStamp();
    // An empty path leaves the object closed and reports failure.
    if (path.empty()) return true;
    std::string opened;
    stream = openNativeFileForRead(toNativePathIn(folder, path, charCodeKind), &opened);
    if (!stream) return true;
    openedNativePath = opened;
    // Taken before a byte is read: a file written again while it is read then never passes for the
    // version read.
    openedStamp = stampOfDescriptor(fileno(stream));
    return false;
}

bool CFile::open(const std::string& path) {
    if (path.empty()) return true; // the open stream stays as it was
    close();
    if (openStream(path, baseFolder)) return true;
    this->path = path;
    name = path;
    return false;
}

size_t CFile::read(void* buffer, size_t count) {
    if (!stream || !buffer) return 0;
    return std::fread(buffer, 1, count, stream);
}

int CFile::seek(int64_t offset, int origin) {
    if (!stream) return -1;
    // For example, origin 2 with offset -4 becomes SEEK_END, four bytes before the end; any other
    // origin gives -1 without moving.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    return fseeko(stream, (off_t)offset, whence);
}

int64_t CFile::tell() {
    if (!stream) return -1;
    return (int64_t)ftello(stream);
}

int64_t CFile::getSize() {
    if (!stream) return -1;
    off_t position = ftello(stream);
    if (position < 0) return -1;
    // For example, at position 10 in a 100-byte file the end offset 100 is the size, and the
    // stream goes back to 10.
    if (fseeko(stream, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(stream);
    fseeko(stream, position, SEEK_SET);
    return (int64_t)size;
}

int CFile::close() {
    if (!stream) return -1;
    int result = std::fclose(stream);
    stream = nullptr;
    openedNativePath.clear();
    openedStamp = SFileStamp();
    path.clear();
    name.clear();
    return result;
}

const std::string& CFile::getPath() const {
    return path;
}

const std::string& CFile::getName() const {
    return name;
}

} // namespace tolvane
