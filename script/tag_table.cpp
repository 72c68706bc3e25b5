// The tag map: every tag name the engine knows, bound to its member. Names are compared byte for byte. A tag
// whose subsystem is not built yet is bound to tagNotAvailable, so it reports itself instead of falling
// through to a macro or pretending to work; the issue that builds the subsystem binds its real handler here.
#include "script/caret.h"
#include "script/tolvane.h"

namespace tolvane {

namespace {

// One row of the table: a tag name and the CTolvane member that runs it, which takes the block and
// the replay flag and returns nothing.
struct STagEntry {
    const char* name;
    CTolvane::TagMember handler;
};

using E = CTolvane;

// Several names share one member: "elseif" and "loop" run tagIf, and "animedel" runs tagLydel.
// Most rows bind tagNotAvailable, and the last four bind tagIgnored. Each name appears once, so no
// row replaces another. A name listed twice would keep only its later row, and a name left out
// gets no entry in tagMap at all. The array is visible only in this file.
const STagEntry kTagTable[] = {
    // Flow
    {"\vgoto", &E::tagGoto},
    {"tag", &E::tagTag},
    {"stop", &E::tagStop},
    {"jump", &E::tagJump},
    {"call", &E::tagCall},
    {"return", &E::tagReturn},
    {"exit", &E::tagExit},
    {"calllua", &E::tagCalllua},
    {"callnative", &E::tagCallnative},
    // Conditions and loops
    {"if", &E::tagIf},
    {"elseif", &E::tagIf},
    {"loop", &E::tagIf},
    // Wait, files and macros
    {"wait", &E::tagWait},
    {"file", &E::tagFile},
    {"macroadd", &E::tagMacroadd},
    {"macrodel", &E::tagMacrodel},
    // Modes
    {"automode", &E::tagNotAvailable},
    {"skip", &E::tagNotAvailable},
    {"alreadyread", &E::tagNotAvailable},
    {"hide", &E::tagNotAvailable},
    {"backlog", &E::tagNotAvailable},
    {"exec", &E::tagNotAvailable},
    // System
    {"dialog", &E::tagNotAvailable},
    {"caption", &E::tagNotAvailable},
    {"openbrowser", &E::tagNotAvailable},
    {"keyconfig", &E::tagNotAvailable},
    {"mouse", &E::tagNotAvailable},
    {"rclick", &E::tagNotAvailable},
    {"avoid", &E::tagNotAvailable},
    {"autosave", &E::tagNotAvailable},
    {"save", &E::tagNotAvailable},
    {"load", &E::tagNotAvailable},
    {"reset", &E::tagNotAvailable},
    // Variables
    {"var", &E::tagVar},
    // Message text
    {"@", &E::tagNotAvailable},
    {"print", &E::tagNotAvailable},
    {"rt", &E::tagNotAvailable},
    {"rp", &E::tagNotAvailable},
    {"scein", &E::tagNotAvailable},
    {"sceout", &E::tagNotAvailable},
    {"fontdefault", &E::tagNotAvailable},
    {"fontinit", &E::tagNotAvailable},
    {"font", &E::tagNotAvailable},
    {"/font", &E::tagNotAvailable},
    {"scetween", &E::tagNotAvailable},
    {"prohibit", &E::tagNotAvailable},
    {"indent", &E::tagNotAvailable},
    {"indentmodify", &E::tagNotAvailable},
    {"wordparts", &E::tagNotAvailable},
    {"ruby", &E::tagNotAvailable},
    {"/ruby", &E::tagNotAvailable},
    {"link", &E::tagNotAvailable},
    {"/link", &E::tagNotAvailable},
    {"linkreset", &E::tagNotAvailable},
    {"linkenable", &E::tagNotAvailable},
    {"linkdisable", &E::tagNotAvailable},
    {"chgmsg", &E::tagNotAvailable},
    {"/chgmsg", &E::tagNotAvailable},
    {"backloglayer", &E::tagNotAvailable},
    {"writebacklog", &E::tagNotAvailable},
    {"glyph", &E::tagNotAvailable},
    // Layers
    {"lyc", &E::tagLyc},
    {"lydel", &E::tagLydel},
    {"animedel", &E::tagLydel},
    {"lyrename", &E::tagLyrename},
    {"lyprop", &E::tagNotAvailable},
    {"lyshader", &E::tagNotAvailable},
    {"lyevent", &E::tagNotAvailable},
    {"lydrag", &E::tagNotAvailable},
    {"lyedit", &E::tagNotAvailable},
    {"lysave", &E::tagNotAvailable},
    {"anime", &E::tagNotAvailable},
    // Tweens
    {"lytween", &E::tagLytween},
    {"lytweendel", &E::tagLytweendel},
    {"tweenset", &E::tagTweenset},
    {"/tweenset", &E::tagEndTweenset},
    // Event handlers: one handler for the set tags, one for the delete tags
    {"setonclick", &E::tagNotAvailable},
    {"delonclick", &E::tagNotAvailable},
    {"setonrollover", &E::tagNotAvailable},
    {"delonrollover", &E::tagNotAvailable},
    {"setonrollout", &E::tagNotAvailable},
    {"delonrollout", &E::tagNotAvailable},
    {"setondragin", &E::tagNotAvailable},
    {"delondragin", &E::tagNotAvailable},
    {"setondrag", &E::tagNotAvailable},
    {"delondrag", &E::tagNotAvailable},
    {"setondragout", &E::tagNotAvailable},
    {"delondragout", &E::tagNotAvailable},
    {"setonpush", &E::tagNotAvailable},
    {"delonpush", &E::tagNotAvailable},
    {"setonautomodein", &E::tagNotAvailable},
    {"delonautomodein", &E::tagNotAvailable},
    {"setonautomodeout", &E::tagNotAvailable},
    {"delonautomodeout", &E::tagNotAvailable},
    {"setoncommandskipin", &E::tagNotAvailable},
    {"deloncommandskipin", &E::tagNotAvailable},
    {"setoncommandskipout", &E::tagNotAvailable},
    {"deloncommandskipout", &E::tagNotAvailable},
    {"setoncontrolskipin", &E::tagNotAvailable},
    {"deloncontrolskipin", &E::tagNotAvailable},
    {"setoncontrolskipout", &E::tagNotAvailable},
    {"deloncontrolskipout", &E::tagNotAvailable},
    {"setonhidein", &E::tagNotAvailable},
    {"delonhidein", &E::tagNotAvailable},
    {"setonhideout", &E::tagNotAvailable},
    {"delonhideout", &E::tagNotAvailable},
    {"setonbacklogin", &E::tagNotAvailable},
    {"delonbacklogin", &E::tagNotAvailable},
    {"setonbacklogout", &E::tagNotAvailable},
    {"delonbacklogout", &E::tagNotAvailable},
    {"setonwindowbutton", &E::tagNotAvailable},
    {"delonwindowbutton", &E::tagNotAvailable},
    {"setondirchg", &E::tagNotAvailable},
    {"delondirchg", &E::tagNotAvailable},
    {"setonvideofinish", &E::tagNotAvailable},
    {"delonvideofinish", &E::tagNotAvailable},
    {"setonsoundfinish", &E::tagNotAvailable},
    {"delonsoundfinish", &E::tagNotAvailable},
    // Screen
    {"flip", &E::tagFlip},
    {"trans", &E::tagTrans},
    {"takess", &E::tagTakess},
    {"savess", &E::tagSavess},
    // Widgets
    {"slider", &E::tagNotAvailable},
    {"uidel", &E::tagNotAvailable},
    {"ime", &E::tagNotAvailable},
    // Sound
    {"splay", &E::tagNotAvailable},
    {"sfadein", &E::tagNotAvailable},
    {"sfadeout", &E::tagNotAvailable},
    {"sstop", &E::tagNotAvailable},
    {"sxfade", &E::tagNotAvailable},
    {"sfade", &E::tagNotAvailable},
    {"span", &E::tagNotAvailable},
    {"seplay", &E::tagNotAvailable},
    {"sefadein", &E::tagNotAvailable},
    {"sefadeout", &E::tagNotAvailable},
    {"sestop", &E::tagNotAvailable},
    {"sefade", &E::tagNotAvailable},
    {"sepan", &E::tagNotAvailable},
    {"voice", &E::tagNotAvailable},
    {"/voice", &E::tagNotAvailable},
    // Video
    {"video", &E::tagNotAvailable},
    // Networking and debugging
    {"debug", &E::tagNotAvailable},
    {"debugprint", &E::tagNotAvailable},
    {"debugreload", &E::tagNotAvailable},
    {"unison", &E::tagNotAvailable},
    {"httpget", &E::tagNotAvailable},
    {"httppost", &E::tagNotAvailable},
    // Accepted and ignored
    {"lua", &E::tagIgnored},
    {"statusbar", &E::tagIgnored},
    {"vibrate", &E::tagIgnored},
    {"trophy", &E::tagIgnored},
};

} // namespace

// Copies every row into tagMap. Assignment through [] replaces whatever was bound under a name. A
// second call therefore rebinds each listed name instead of adding a duplicate, and leaves names
// outside the table as they were.
void CTolvane::registerTags() {
    for (const STagEntry& entry : kTagTable) {
        TagMember member = entry.handler;
        // The stored function holds this as a raw pointer, so tagMap's functions may be called
        // only while this CTolvane is alive. The member pointer is captured by value, and each
        // call passes the block and replay flag straight through.
        tagMap[entry.name] = [this, member](CScriptBlock& block, bool replay) {
            (this->*member)(block, replay);
        };
    }
}

// Accepts the tag and does nothing: neither the block nor the replay flag is read, so a replayed
// block is as inert as a live one.
void CTolvane::tagIgnored(CScriptBlock&, bool) {}

// Writes one level-1 line tied to the block through logBlockMessage and changes nothing else. The
// replay flag is ignored, so a block brought back by a load logs the same line again.
void CTolvane::tagNotAvailable(CScriptBlock& block, bool) {
    logBlockMessage(1, block, "このタグはまだ使用できません。");
}

} // namespace tolvane
