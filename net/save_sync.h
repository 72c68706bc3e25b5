// CSaveSync: keeps one save file in step with its copy on a sync server. It asks the server for the time of
// its copy, then downloads it when that is newer, uploads the local file when that is newer, or does nothing.
// The sync runs inside the "unison" tag and blocks until it ends, each reply wait bounded by a time-out and
// ended at once when the game is asked to end.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace tolvane {

class CHttpSocket;

// The save folder as the sync sees it. Names are relative to the folder, in the game's character set.
class ISaveSyncStore {
public:
    virtual ~ISaveSyncStore() = default;
    // True for names that could reach outside the save folder.
    virtual bool isRefusedName(const std::string& file) = 0;
    // The local file's modification time in seconds (local time, as the file layer reports it); 0 when
    // the file does not exist.
    virtual std::time_t localTime(const std::string& file) = 0;
    // The local file's bytes (a loose file of the save folder first, then a pack entry); false when it
    // cannot be read, with the reason in message when it is refused rather than missing.
    virtual bool readLocal(const std::string& file, std::vector<uint8_t>& bytes, std::string& message) = 0;
    // Checks a downloaded save whole and only then puts it in place of the local file, in one step, with
    // the server's time as its modification time. True on failure (the local file is as it was), with the
    // reason in message.
    virtual bool replaceWithDownload(const std::string& file, const char* bytes, size_t size,
                                     std::time_t time, std::string& message) = 0;
};

class CSaveSync {
public:
    // How long the sync waits for each reply; the frame loop stands still meanwhile.
    static constexpr uint32_t kReplyTimeoutMs = 15000;

    // kind: the game's character code, for names and replies. log receives UTF-8 lines for the debug log.
    CSaveSync(ISaveSyncStore& store, int kind, std::function<void(const std::string&)> log)
        : store(store), kind(kind), log(std::move(log)) {}
    virtual ~CSaveSync() = default;

    // The whole sync; the empty text on success, else the error text in the game's character set (the
    // server's own message for a refusal).
    std::string syncSaveFile(const std::string& file, const std::string& server, const std::string& appname,
                             const std::string& id, const std::string& pass);

    void setTimeout(uint32_t ms) { timeoutMs = ms; }
    // Asked before each request and every kEndCheckMs of a reply wait: true ends the sync there, as a failed
    // exchange. The main thread holds the message loop while the sync waits, so a window's close or a
    // termination request would otherwise wait for the server, or for the time-out of each of its replies.
    void setEndCheck(std::function<bool()> check) { endCheck = std::move(check); }
    static constexpr uint32_t kEndCheckMs = 50;

protected:
    enum EExchange { kExchangeDone, kExchangeNotStarted, kExchangeFailed };
    // One request and the wait for its complete reply: a GET of url when body is null, else a POST of
    // body with contentType. The network here, a script of replies in the fuzz target.
    virtual EExchange exchange(const std::string& url, const std::string& contentType,
                               const std::string* body, int& status, std::string& reply);

private:
    std::vector<std::string> splitReply(const std::string& reply) const;
    std::string fixedText(const char* utf8) const;
    // Whether the game asks to end (endCheck), saying once in the log that the sync ends for it.
    bool asksToEnd();

    ISaveSyncStore& store;
    int kind;
    std::function<void(const std::string&)> log;
    uint32_t timeoutMs = kReplyTimeoutMs;
    std::function<bool()> endCheck;
    bool ended = false;
};

} // namespace tolvane
