// The intro-and-loop pair: a sound whose base name ends in "_a" is followed by the file of the same name
// with "_b", which alone repeats when the sound loops.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CFile;
class ISound;

// The follow-on name of path ("x_a.ogg" -> "x_b.ogg"), or "" when the base name does not end in "_a".
std::string followOnPath(const std::string& path);

// Opens the follow-on of the opened file, if any, as a fresh stream made by makeSound; empty when there is
// none or it does not open. A missing partner is no failure: the first part then plays alone.
std::shared_ptr<ISound> openFollowOn(const CFile& file,
                                     const std::function<std::shared_ptr<ISound>()>& makeSound);

} // namespace tolvane
