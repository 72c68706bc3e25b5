// Arbitrary bytes as E-mote character data for the engine's own driver: the player made from them (if any)
// answers every query about its timelines, variables and profiles, and plays them.
#include "graphics/emote_driver.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IEmoteDevice* device = builtinEmoteDriver().create(IEmoteDevice::InitParam());
    // The data are split in two so that entries spread over two files are read too.
    const size_t half = size / 2;
    const void* blocks[2] = {data, data + half};
    const uint32_t sizes[2] = {static_cast<uint32_t>(half), static_cast<uint32_t>(size - half)};
    IEmotePlayer* player = nullptr;
    device->createPlayer(2, blocks, sizes, &player);
    if (player) {
        for (int i = 0; i < player->countMainTimelines(); ++i)
            player->playTimeline(player->getMainTimelineLabelAt(i), 0);
        for (int i = 0; i < player->countDiffTimelines(); ++i)
            player->fadeInTimeline(player->getDiffTimelineLabelAt(i), 5.0f, 1.0f);
        for (int i = 0; i < player->countVariables(); ++i) {
            for (int f = 0; f < player->countVariableFrameAt(i); ++f)
                player->setVariable(player->getVariableLabelAt(i), player->getVariableFrameValueAt(i, f),
                                    3.0f, -1.0f);
        }
        for (int i = 0; i < player->countCharaProfiles(); ++i)
            player->getCharaProfile(player->getCharaProfileLabelAt(i));
        player->progress(7.5f);
        IEmotePlayer* copy = player->clone();
        copy->progress(1000.0f);
        copy->release();
        player->release();
    }
    device->release();
    return 0;
}
