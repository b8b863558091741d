// The script-object games' "resource" object, made from the real resource
// tables once the game's last chunk is read.
#include "Linux/Startup_Services.h"

#include <iterator>

#include "Background/Background_Class.h"
#include "Font/Font_Class.h"
#include "Graphics/Graphics_Shader.h"
#include "Object/Object_Class.h"
#include "Path/Path_Class.h"
#include "Room/Room_Main.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Main.h"
#include "Sprite/Sprite_Table.h"
#include "TimeLine/TimeLine.h"

namespace {

// Pairs, for each kind of resource, a function giving the table's size with one giving the name at
// an index, and hands the list to the script runtime. The counts are functions rather than stored
// numbers, so they are read when called, after the tables have been filled, and not when this
// array is initialised. An index without a resource gives null instead of a name, so gaps in a
// table are allowed.
const JSResourceKind kKinds[] = {
    {[] { return g_ObjectNumber; }, [](int32_t i) { return Object_Exists(i) ? Object_GetName(i) : nullptr; }},
    {Sprite_GetCount, [](int32_t i) { return Sprite_Exists(i) ? Sprite_GetName(i) : nullptr; }},
    {Sound_Count, [](int32_t i) { return Sound_Exists(i) ? Sound_GetName(i) : nullptr; }},
    // The table's own names: audio_get_name answers only once the sound
    // layer has started, after this object is made.
    {[] { return static_cast<int32_t>(g_Audio.assets.size()); },
     [](int32_t i) -> const char* {
       // The names are a separate list from the assets that set the count, so the index is checked
       // against both. A negative index cast to size_t becomes huge and fails the comparison.
       return Audio_Exists(i) && static_cast<size_t>(i) < g_Audio.names.size() ? g_Audio.names[size_t(i)].c_str()
                                                                                : nullptr;
     }},
    {[] { return static_cast<int32_t>(Background_Count()); },
     [](int32_t i) { return Background_Exists(i) ? Background_GetName(i) : nullptr; }},
    {Path_GetCount, [](int32_t i) { return Path_Exists(i) ? Path_GetName(i) : nullptr; }},
    {[] { return static_cast<int32_t>(Font_Count()); },
     [](int32_t i) { return Font_Exists(i) ? Font_GetName(i) : nullptr; }},
    {TimeLine_GetCount, [](int32_t i) { return TimeLine_Exists(i) ? TimeLine_GetName(i) : nullptr; }},
    {Script_Count, [](int32_t i) { return Script_Exists(i) ? Script_GetName(i) : nullptr; }},
    {Room_Count, [](int32_t i) { return Room_Exists(i) ? Room_GetName(i) : nullptr; }},
    {[] { return static_cast<int32_t>(Shader_Count()); },
     [](int32_t i) -> const char* { return Shader_Exists(i) ? Shader_Get(i)->name : nullptr; }},
};

}  // namespace

// The VM set-up installs this as a game data hook. The length comes from the array itself, so a
// new row is counted without another edit.
void Startup_MakeResourceObject() { JS_MakeResourceObject(kKinds, static_cast<int>(std::size(kKinds))); }
