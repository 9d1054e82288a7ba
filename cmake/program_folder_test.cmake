# Installs the build into one folder twice and into an empty one once; both folders must hold the same
# files with the same bytes. An update installed over an earlier install has to give the folder a fresh
# install gives, whatever the folder held before.
#   cmake -DBUILD=<build folder> -DWORK=<scratch folder> -P program_folder_test.cmake
file(REMOVE_RECURSE ${WORK})

function(install_into folder)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${folder} OUTPUT_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install into ${folder} failed: ${result}")
  endif()
endfunction()

install_into(${WORK}/twice)
install_into(${WORK}/twice)
install_into(${WORK}/once)

file(GLOB_RECURSE twice RELATIVE ${WORK}/twice ${WORK}/twice/*)
file(GLOB_RECURSE once RELATIVE ${WORK}/once ${WORK}/once/*)
if(NOT twice STREQUAL once)
  message(FATAL_ERROR "installed twice: ${twice}\ninstalled once: ${once}")
endif()
set(differing)
foreach(name IN LISTS once)
  file(SHA256 ${WORK}/twice/${name} a)
  file(SHA256 ${WORK}/once/${name} b)
  if(NOT a STREQUAL b)
    list(APPEND differing ${name})
  endif()
endforeach()
if(differing)
  string(REPLACE ";" ", " differing "${differing}")
  message(FATAL_ERROR "files a second install leaves other than a first: ${differing}")
endif()
list(LENGTH once count)
message(STATUS "${count} files, the same after one install and after two")
file(REMOVE_RECURSE ${WORK})
