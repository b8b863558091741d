# The subsystems of the runner, lowest first. Each one is a static library made
# from every .cpp file in the folders it owns (not their subfolders; a subfolder
# is listed on its own). A subsystem links only subsystems listed before it;
# where a lower one must reach up it calls through an interface that the higher
# one registers at start-up.
#
#   zq_subsystem(<target> <label> FOLDERS <dir>... [SOURCES <pattern>...]
#                [EXCLUDE <pattern>...] [DEPENDS <target>...] [LIBS <lib>...])
#
# SOURCES adds files by glob pattern relative to src/ (e.g. IO/LoadSave*.cpp),
# for a subsystem that owns only some files of a folder another one owns. Files
# claimed that way are left out of the FOLDERS of every subsystem listed later.
# EXCLUDE leaves files out of this subsystem's FOLDERS, for files of its folders
# that a higher subsystem owns (claimed there with SOURCES).
#
# <label> names the subsystem's tests in CTest (ctest -L <label>).

set(ZQ_SUBSYSTEMS "" CACHE INTERNAL "")

function(zq_subsystem target label)
  cmake_parse_arguments(ARG "" "" "FOLDERS;SOURCES;EXCLUDE;DEPENDS;LIBS" ${ARGN})
  set(sources "")
  get_property(claimed GLOBAL PROPERTY ZQ_CLAIMED_SOURCES)
  foreach(dir ${ARG_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    if(claimed AND found)
      list(REMOVE_ITEM found ${claimed})
    endif()
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern ${ARG_EXCLUDE})
    file(GLOB excluded CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${pattern})
    if(excluded AND sources)
      list(REMOVE_ITEM sources ${excluded})
    endif()
  endforeach()
  foreach(pattern ${ARG_SOURCES})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${pattern})
    list(APPEND sources ${found})
    set_property(GLOBAL APPEND PROPERTY ZQ_CLAIMED_SOURCES ${found})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    set(kind PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(kind INTERFACE)
  endif()
  target_include_directories(${target} ${kind} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} ${kind} ${ARG_DEPENDS} ${ARG_LIBS})
  set_property(GLOBAL PROPERTY ZQ_LABEL_${target} ${label})
  set(ZQ_SUBSYSTEMS ${ZQ_SUBSYSTEMS} ${target} CACHE INTERNAL "")
endfunction()

# 1. Runtime foundation (with the plain pixel images of Graphics_Bitmap* and the
# texture page entries of Graphics_PageEntry, which need no GL and are used by
# the resources below the graphics back end)
zq_subsystem(zq_foundation foundation
  FOLDERS Platform Base Support Support/Linux Language
  SOURCES IO/LoadSave*.cpp Graphics/Graphics_Bitmap*.cpp Graphics/Graphics_PageEntry.cpp
  EXCLUDE Support/Support_Data_Structures*.cpp Support/Support_DS_*.cpp
  LIBS Threads::Threads ZLIB::ZLIB ${CMAKE_DL_LIBS})

# 2. Values, objects and garbage collection
zq_subsystem(zq_values values
  FOLDERS Javascript
  DEPENDS zq_foundation
  LIBS pcre)

# 3. Script execution
zq_subsystem(zq_script script
  FOLDERS Code Script ScriptObjects
  DEPENDS zq_values
  LIBS json-c utf8proc)
# The machine's plain loop dispatches from every instruction's own jump: GCC
# would otherwise merge those jumps into one, which the branch predictor
# cannot follow.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/Code/VM_Exec.cpp PROPERTIES COMPILE_OPTIONS
    "-fno-gcse;-fno-crossjumping")
endif()

# 4. Game data and resources
find_package(Freetype REQUIRED)
zq_subsystem(zq_gamedata gamedata
  FOLDERS Runner Option Object Sprite Background Path TimeLine Font
  DEPENDS zq_script
  LIBS Freetype::Freetype)

# 5. Runner core (the process entry in src/Linux is the runner executable)
zq_subsystem(zq_runcore runcore
  FOLDERS Run Room Motion
  DEPENDS zq_gamedata)

# 6. Graphics back end
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(X11 REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
# Its runtime errors go through the error path of script execution.
zq_subsystem(zq_graphics graphics
  FOLDERS Graphics Graphics_API Graphics_API/CommonOpenGL
  DEPENDS zq_foundation zq_script
  LIBS OpenGL::GL OpenGL::GLX X11::X11 X11::Xrandr X11::Xxf86vm PNG::PNG JPEG::JPEG GIF::GIF)

# The debug overlay's font page, rendered from a DejaVu face at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZQ_DEBUG_FONT_INC ${PROJECT_BINARY_DIR}/generated/DebugFontData.inc)
add_custom_command(
  OUTPUT ${ZQ_DEBUG_FONT_INC}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1 ${Python3_EXECUTABLE}
          ${PROJECT_SOURCE_DIR}/tools/debugfont/make_debug_font.py
          /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf ${ZQ_DEBUG_FONT_INC}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/debugfont/make_debug_font.py
  COMMENT "Rendering the debug overlay font"
  VERBATIM)
add_custom_target(zq_debug_font DEPENDS ${ZQ_DEBUG_FONT_INC})
add_dependencies(zq_graphics zq_debug_font)
target_include_directories(zq_graphics PRIVATE ${PROJECT_BINARY_DIR}/generated)

# The program's embedded image table (particle shapes, the debug font's page
# and two PNGs), drawn and encoded at build time.
add_executable(zq_make_embedded_images ${PROJECT_SOURCE_DIR}/tools/embedded/make_embedded_images.cpp)
add_dependencies(zq_make_embedded_images zq_debug_font)
target_include_directories(zq_make_embedded_images PRIVATE ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(zq_make_embedded_images PRIVATE PNG::PNG)
set(ZQ_EMBEDDED_IMAGES_INC ${PROJECT_BINARY_DIR}/generated/EmbeddedImageTable.inc)
add_custom_command(
  OUTPUT ${ZQ_EMBEDDED_IMAGES_INC}
  COMMAND zq_make_embedded_images ${ZQ_EMBEDDED_IMAGES_INC}
  DEPENDS zq_make_embedded_images
  COMMENT "Drawing the embedded image table"
  VERBATIM)
add_custom_target(zq_embedded_images DEPENDS ${ZQ_EMBEDDED_IMAGES_INC})
add_dependencies(zq_graphics zq_embedded_images)

# 7. Window, input and dialogs (IO's LoadSave files belong to the foundation,
# the request contexts and HTTP of IO/Linux/LoadSave_* to subsystem 9)
zq_subsystem(zq_window window
  FOLDERS IO IO/Linux
  EXCLUDE IO/Linux/LoadSave_*.cpp
  DEPENDS zq_graphics zq_runcore
  LIBS OpenGL::GLX X11::X11 X11::Xrandr)

# 7b. Room drawing: rooms, layers, tile maps, views and the GUI layer drawn
# through the graphics back end (it needs the rooms and the window both)
zq_subsystem(zq_roomdraw roomdraw
  FOLDERS Room/Draw
  DEPENDS zq_graphics zq_runcore zq_window)

# 8. Core built-in function library
zq_subsystem(zq_library library
  FOLDERS Function
  EXCLUDE Function/Zarq_*.cpp
  SOURCES Support/Support_Data_Structures*.cpp Support/Support_DS_*.cpp
  DEPENDS zq_script zq_runcore zq_graphics zq_window zq_roomdraw
  LIBS json-c zip)

# 9. Buffers, networking, HTTP and debugger link
find_package(CURL REQUIRED)
zq_subsystem(zq_buffers buffers
  FOLDERS Buffer Networking Debug
  SOURCES IO/Linux/LoadSave_*.cpp
  DEPENDS zq_script zq_library
  LIBS ZLIB::ZLIB CURL::libcurl)

# 15. Platform services (so far the platform-service family of built-ins,
# Function/Zarq_*: it switches the vertex writers of subsystem 9 as well)
zq_subsystem(zq_platform platform
  SOURCES Function/Zarq_*.cpp
  DEPENDS zq_library zq_buffers)

# 11. Audio. The OpenAL entry points of its mixer are exported from the
# executables that link it (zq_export_openal), so that the program's own calls
# and the system OpenAL library's stay apart (the library is loaded at run time).
zq_subsystem(zq_audio audio
  FOLDERS Sound Sound/ZQOpenAL
  DEPENDS zq_library zq_buffers
  LIBS vorbisidec ogg ${CMAKE_DL_LIBS})
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/Sound/ZQOpenAL/ALu.cpp PROPERTIES COMPILE_OPTIONS -O3)
set(ZQ_OPENAL_EXPORTS
  alcOpenDevice alcCloseDevice alcGetError alcCreateContext alcMakeContextCurrent alcGetCurrentContext
  alcGetContextsDevice alcSuspendContext alcProcessContext alcDestroyContext alcGetIntegerv alcGetString
  alcCaptureOpenDevice alcCaptureCloseDevice alcCaptureStart alcCaptureStop alcCaptureSamples
  alGetError alDistanceModel alListenerf alListener3f alListenerfv
  alGenSources alDeleteSources alSourcePlay alSourcePlayv alSourcePause alSourceStop alSourcef alSource3f
  alSourcei alGetSourcef alGetSourcei alSourceQueueBuffers alSourceUnqueueBuffers
  alGenBuffers alDeleteBuffers alIsBuffer alBufferData alGetBufferi
  CACHE INTERNAL "")
function(zq_export_openal target)
  foreach(name ${ZQ_OPENAL_EXPORTS})
    target_link_options(${target} PRIVATE "LINKER:--undefined=${name}" "LINKER:--export-dynamic-symbol=${name}")
  endforeach()
endfunction()

# 13. 3D, particles and skeletal animation (so far the particle engine, its
# effects and built-ins; the room draw and the frame reach it through hooks)
zq_subsystem(zq_particles particles
  FOLDERS Particle
  DEPENDS zq_library)

# 13b. Skeletal animation: skeleton sprites and instances over the runner's own
# small skeleton rig (src/Animation), drawn through the batcher; the sprites,
# instances and the graphics built-ins reach it through hooks.
zq_subsystem(zq_animation animation
  FOLDERS Animation
  DEPENDS zq_library
  LIBS json-c)

# 10b. The drag-and-drop action built-ins: thin layers over the game, drawing,
# sound and particle built-ins, so they sit above the audio and particle
# subsystems that some of them drive.
zq_subsystem(zq_actions actions
  FOLDERS Action
  DEPENDS zq_library zq_audio zq_particles)

# 15. Extension packages: read from the game data, bound to shared libraries
# through the external-function layer, called at function index 500000 and up
zq_subsystem(zq_extension extension
  FOLDERS Extension
  DEPENDS zq_library)

# 15. The Steam link: the closed Steam library loaded at run time (never
# linked), its callbacks pumped by the frame step, and its built-ins.
zq_subsystem(zq_steam steam
  FOLDERS Steam
  DEPENDS zq_library zq_buffers
  LIBS ${CMAKE_DL_LIBS})

# 14. Physics: the rooms' physics worlds over Box2D, with the runner's own
# particle system; the rooms, the frame and instances reach it through hooks.
find_package(box2d REQUIRED)
zq_subsystem(zq_physics physics
  FOLDERS Physics
  DEPENDS zq_library zq_buffers
  LIBS box2d::box2d)

# 12. The game: its compiled functions and their binding, in game/ beside src/.
# Above every subsystem; it reaches the runner as the game's code would.
file(GLOB game_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/game/*.cpp)
add_library(zq_game STATIC ${game_sources})
target_include_directories(zq_game PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(zq_game PUBLIC zq_runcore)
set_property(GLOBAL PROPERTY ZQ_LABEL_zq_game game)
set(ZQ_SUBSYSTEMS ${ZQ_SUBSYSTEMS} zq_game CACHE INTERNAL "")
