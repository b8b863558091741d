# CTest runs this before its tests (STEP=before) and after them (STEP=after),
# as CTestCustom.cmake in the build folder says: the second run fails when the
# names in the user's home folder changed meanwhile. Every test program has a
# home folder of its own, so a change means that something a test started
# wrote past it. The names looked at are those a game or a library would add:
# the home folder's own entries, ~/.config two levels deep (a save area and
# what is in it), and the entries of ~/.cache and ~/.local/share.
#   cmake -DSTEP=before|after -DHOME_LIST=<file> -P HomeCheck.cmake

if(NOT DEFINED ENV{HOME} OR "$ENV{HOME}" STREQUAL "")
  return()
endif()
set(home "$ENV{HOME}")

set(names "")
foreach(pattern * .config/* .config/*/* .cache/* .local/share/*)
  file(GLOB found LIST_DIRECTORIES true RELATIVE "${home}" "${home}/${pattern}")
  list(APPEND names ${found})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)

if(STEP STREQUAL "before")
  file(WRITE "${HOME_LIST}" "${names}")
  return()
endif()

if(NOT EXISTS "${HOME_LIST}")
  return()
endif()
file(READ "${HOME_LIST}" before)
set(added ${names})
set(removed ${before})
if(before)
  list(REMOVE_ITEM added ${before})
endif()
if(names)
  list(REMOVE_ITEM removed ${names})
endif()
file(REMOVE "${HOME_LIST}")
if(added OR removed)
  list(JOIN added "\n  " added)
  list(JOIN removed "\n  " removed)
  message(FATAL_ERROR "The tests changed the home folder ${home} (each test has its own):\n"
                      "added:\n  ${added}\nremoved:\n  ${removed}")
endif()
