# Installs the build into a fresh PREFIX and checks that the desktop finds
# everything there: both programs, the entry, its icon in every size and the
# metainfo, the Python module when PYTHON_DIR is given, and that the entry
# and the metainfo name what was installed.
#   cmake -D BUILD_DIR=... -D PREFIX=... -D APP_ID=... -D ICON_SIZES=16,24,...
#     [-D PYTHON_DIR=lib/python3/dist-packages] -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" ICON_SIZES "${ICON_SIZES}")
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  bin/vistrel
  bin/vistrel-cli
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/${APP_ID}.svg)
foreach(size IN LISTS ICON_SIZES)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
# The Python module, where the build has one: PYTHON_DIR below the prefix.
if(PYTHON_DIR)
  list(APPEND expected ${PYTHON_DIR}/vistrel/__init__.py ${PYTHON_DIR}/vistrel/dask.py)
  file(GLOB extension ${PREFIX}/${PYTHON_DIR}/vistrel/_vistrel*.so)
  if(NOT extension)
    message(SEND_ERROR "not installed: ${PYTHON_DIR}/vistrel/_vistrel*.so")
  endif()
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(SEND_ERROR "not installed: ${path}")
  endif()
endforeach()

file(STRINGS ${PREFIX}/share/applications/${APP_ID}.desktop entry)
foreach(want "Exec=vistrel %f" "TryExec=vistrel" "Icon=${APP_ID}")
  if(NOT want IN_LIST entry)
    message(SEND_ERROR "the desktop entry lacks: ${want}")
  endif()
endforeach()

file(READ ${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml metainfo)
foreach(want "<id>${APP_ID}</id>" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>")
  string(FIND "${metainfo}" "${want}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "the metainfo lacks: ${want}")
  endif()
endforeach()
