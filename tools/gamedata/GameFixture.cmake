# zq_game_fixture(<target> <description.json> <output.unx>)
#
# Builds a game data file from a description at build time with the game data
# tool. A relative description is taken from the calling folder, a relative
# output from the matching build folder. The file is rebuilt when the
# description, any image/sound/shader file it names (through the tool's
# dependency file) or the tool itself changes. Audio group files, when the
# description has sounds in groups above 0, are written beside the output.
#
# Usable from any CMakeLists.txt: include(${PROJECT_SOURCE_DIR}/tools/gamedata/GameFixture.cmake)
include_guard(GLOBAL)

# The settings are cached, not plain variables: the guard keeps a second
# include from running this part again in another folder's scope.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZQ_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(ZQ_GAMEDATA_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
set(ZQ_GAMEDATA_TOOL ${CMAKE_CURRENT_LIST_DIR}/gamedata CACHE INTERNAL "")
file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gamedata_lib/*.py)
set(ZQ_GAMEDATA_SOURCES ${sources} ${ZQ_GAMEDATA_TOOL} CACHE INTERNAL "")

function(zq_game_fixture target description output)
  get_filename_component(description ${description} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(output ${output} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  get_filename_component(out_dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
            ${ZQ_PYTHON} ${ZQ_GAMEDATA_TOOL} build ${description} -o ${output} --depfile ${output}.d
    DEPENDS ${description} ${ZQ_GAMEDATA_SOURCES}
    DEPFILE ${output}.d
    COMMENT "Building game data ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
