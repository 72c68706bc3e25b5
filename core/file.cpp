#include "core/file.h"

#include "core/char_code.h"
#include "core/file_system.h"

namespace tolvane {

CFile::CFile() : m_charCodeKind(CharCodeKind) {}

CFile::~CFile() {
    if (m_stream) std::fclose(m_stream);
}

std::shared_ptr<CFile> CFile::clone(bool copyState) const {
    auto copy = std::make_shared<CFile>();
    copy->m_baseFolder = m_baseFolder;
    if (copyState) copyStateTo(*copy);
    return copy;
}

void CFile::copyStateTo(CFile& copy) const {
    copy.close();
    copy.m_charCodeKind = m_charCodeKind;
    copy.m_baseFolder = m_baseFolder;
    if (!m_stream) return;
    std::FILE* stream = std::fopen(m_openedNativePath.c_str(), "rb");
    if (!stream) return;
    off_t position = ftello(m_stream);
    if (position >= 0) fseeko(stream, position, SEEK_SET);
    copy.m_stream = stream;
    copy.m_openedNativePath = m_openedNativePath;
    copy.m_path = m_path;
    copy.m_name = m_name;
}

int CFile::getCharCodeKind() const {
    return m_charCodeKind;
}

void CFile::setCharCodeKind(int kind) {
    m_charCodeKind = kind;
}

bool CFile::openStream(const std::string& path, const std::string& folder) {
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    m_openedNativePath.clear();
    if (path.empty()) return true;
    std::string opened;
    m_stream = openNativeFileForRead(toNativePathIn(folder, path, m_charCodeKind), &opened);
    if (!m_stream) return true;
    m_openedNativePath = opened;
    return false;
}

bool CFile::open(const std::string& path) {
    if (path.empty()) return true; // the open stream stays as it was
    close();
    if (openStream(path, m_baseFolder)) return true;
    m_path = path;
    m_name = path;
    return false;
}

size_t CFile::read(void* buffer, size_t count) {
    if (!m_stream || !buffer) return 0;
    return std::fread(buffer, 1, count, m_stream);
}

int CFile::seek(int64_t offset, int origin) {
    if (!m_stream) return -1;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    return fseeko(m_stream, (off_t)offset, whence);
}

int64_t CFile::tell() {
    if (!m_stream) return -1;
    return (int64_t)ftello(m_stream);
}

int64_t CFile::getSize() {
    if (!m_stream) return -1;
    off_t position = ftello(m_stream);
    if (position < 0) return -1;
    if (fseeko(m_stream, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(m_stream);
    fseeko(m_stream, position, SEEK_SET);
    return (int64_t)size;
}

int CFile::close() {
    if (!m_stream) return -1;
    int result = std::fclose(m_stream);
    m_stream = nullptr;
    m_openedNativePath.clear();
    m_path.clear();
    m_name.clear();
    return result;
}

const std::string& CFile::getPath() const {
    return m_path;
}

const std::string& CFile::getName() const {
    return m_name;
}

} // namespace tolvane
