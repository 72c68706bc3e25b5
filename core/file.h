// CFile: the read-only byte stream every loader reads through; pack-aware subclasses read the same way
// from inside pack files, so a loader never knows where its bytes come from.
#pragma once

#include "core/file_stamp.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tolvane {

class CFile {
public:
    CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // A new object of the receiver's class. Without copyState it is closed and takes the process-wide
    // character-code kind; with it, it takes the receiver's kind, path, name and position on a stream of
    // its own (the file is opened again), so each object closes only what it opened.
    virtual std::shared_ptr<CFile> clone(bool copyState) const;
    virtual int getCharCodeKind() const;
    virtual void setCharCodeKind(int kind);
    // True on failure. A path in the object's character set; '\' and '/' both separate.
    virtual bool open(const std::string& path);
    virtual size_t read(void* buffer, size_t count);
    // The fseek result (0 on success) with origin 0 start, 1 current, 2 end; -1 when closed.
    virtual int seek(int64_t offset, int origin);
    virtual int64_t tell();
    // The size in bytes, leaving the position where it was; -1 when closed or unreadable.
    virtual int64_t getSize();
    // The fclose result; -1 when already closed.
    virtual int close();
    virtual const std::string& getPath() const;
    virtual const std::string& getName() const;

    // Relative paths are looked up in this folder (a path in the object's character set) instead of the
    // process's working folder: code that reads from the save folder sets it rather than switching the
    // working folder under the loader thread's feet. Empty (the working folder) by default; every clone
    // keeps it.
    void setBaseFolder(const std::string& folder) { baseFolder = folder; }
    const std::string& getBaseFolder() const { return baseFolder; }

    bool isOpen() const { return stream != nullptr; }
    // The descriptor of the file on disk being read (for a pack entry, the pack's), -1 when closed: where
    // that file lies is judged by it, whatever path opened it.
    int getDescriptor() const;
    // The native path of the loose file whose bytes are this file's, as opened; empty when closed or when
    // the bytes are an entry of a pack (the pack is not the file that was named).
    virtual std::string getSourceFile() const;
    // The stamp of the file behind getSourceFile as it was when it was opened, so that a reader can tell
    // later whether what it read is still the file's content.
    const SFileStamp& getSourceStamp() const { return openedStamp; }

protected:
    // Opens path (relative to folder when given) as a plain file without touching path and name; the
    // name actually opened on disk is kept for clone. True on failure.
    bool openStream(const std::string& path, const std::string& folder);
    // Gives copy a stream of its own on the receiver's file at the receiver's position, and its kind,
    // path, name and base folder.
    void copyStateTo(CFile& copy) const;

    int charCodeKind;
    std::FILE* stream = nullptr;
    std::string path;
    std::string name;
    std::string baseFolder;
    std::string openedNativePath; // the file on disk behind stream
    SFileStamp openedStamp;       // its stamp when opened
};

} // namespace tolvane
