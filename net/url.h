// CUrl: a URL split into scheme, host, port, path, query and fragment for the HTTP requests of scripts and
// the save-file sync. The path is normalised ("." and ".." segments resolved) and held as the base's path.
#pragma once

#include "core/file_name.h"

#include <string>

namespace tolvane {

class CUrl : public CFileName {
public:
    // Takes the process-wide character-code setting as it is now.
    explicit CUrl(const std::string& url);
    CUrl(const std::string& url, int kind);

    // Including "://"; empty when the URL has none.
    const std::string& getScheme() const { return scheme; }
    const std::string& getHost() const { return host; }
    const std::string& getPortText() const { return portText; }
    // The port text read as a decimal number; 0 when it is empty.
    int getPort() const;
    // False when the port text is not a decimal number from 1 to 65535 (an empty one is fine), so that a
    // mistyped port is never cut down to some other port.
    bool hasValidPort() const;
    // True for "http://" (any case) and for a URL without a scheme: the only ones sent, since the engine
    // speaks no TLS and must never send a secure URL's request in the clear.
    bool isPlainHttp() const;
    // From "?" on, including it.
    const std::string& getQuery() const { return query; }
    // From "#" on, including it; never sent.
    const std::string& getFragment() const { return fragment; }
    // The path followed by the query ("" when the URL ends with its host; the HTTP client asks for "/").
    std::string getRequestTarget() const { return path + query; }

private:
    void split(const std::string& url);
    void normalisePath(const std::string& rawPath);

    std::string scheme;
    std::string host;
    std::string portText;
    std::string query;
    std::string fragment;
};

} // namespace tolvane
