// CTextTweenRecord: the saved form of a text tween (CTextLayer::CTweenInfo), each field under its own tag in
// the record's scope, and the tween lists of such records that the backlog saves.
#pragma once

#include "core/serializer.h"
#include "text/text_layer.h"

#include <cstdint>

namespace tolvane {

class CTextTweenRecord : public ISerializable {
public:
    explicit CTextTweenRecord(CTextLayer::CTweenInfo& info) : info(info) {}

    void save(CSerializer& serializer) override;
    // Older saves hold the offset as an integer; the marker field that save writes tells the two apart.
    void load(CSerializer& serializer) override;

    // u32 count, then each record in its own nested scope; a reader that finds tag absent keeps list.
    static void saveList(CSerializer& serializer, const CTextLayer::TTweenList& list, uint32_t tag);
    static void loadList(CSerializer& serializer, CTextLayer::TTweenList& list, uint32_t tag);
    static bool same(const CTextLayer::CTweenInfo& a, const CTextLayer::CTweenInfo& b);

private:
    // The record's one list of saved fields, walked by save and load.
    template <class Visitor> void visitFields(Visitor& visitor);

    CTextLayer::CTweenInfo& info;
};

} // namespace tolvane
