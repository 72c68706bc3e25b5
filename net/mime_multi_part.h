// CMimeMultiPart: one part of a multipart form (its header lines and either a text value or a data block),
// and writeMultipartBody, which frames a list of parts for a POST of the script requests and the save sync.
#pragma once

#include "core/binary_stream.h"
#include "core/memory.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CMimeMultiPart {
public:
    // header: the part's header line or lines, without the final line end.
    CMimeMultiPart(const std::string& header, const std::string& value) : header(header), value(value) {}
    CMimeMultiPart(const std::string& header, std::shared_ptr<CMemory> data)
        : header(header), data(std::move(data)) {}
    virtual ~CMimeMultiPart() = default;

    const std::string& getHeader() const { return header; }
    const std::string& getValue() const { return value; }
    const std::shared_ptr<CMemory>& getData() const { return data; }

private:
    std::string header;
    std::string value;
    std::shared_ptr<CMemory> data; // null for a value part
};

// Writes every part between boundary lines into stream and returns the boundary (without its dashes): the
// current time in seconds, lengthened only when a part's bytes happen to hold it, so that no part can end
// the form early.
std::string writeMultipartBody(CBinaryStream& stream,
                               const std::vector<std::shared_ptr<CMimeMultiPart>>& parts);

} // namespace tolvane
