# Makes the Debian package from this build's install rules into a scratch folder and unpacks it
# there, as dpkg would lay it out:
#   cmake -DCPACK=... -DCONFIG=<build>/CPackConfig.cmake -DSCRATCH=<folder> -P build-package.cmake
# leaves SCRATCH/rundbriefwerkstatt.deb, its debug symbols' SCRATCH/rundbriefwerkstatt-dbgsym.ddeb
# and SCRATCH/root/.

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${SCRATCH}/cpack
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cpack failed")
endif()
file(GLOB debs ${SCRATCH}/cpack/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package, cpack made: ${debs}")
endif()
# Debian's own naming, so that the file can be handed out as it is.
get_filename_component(name ${debs} NAME)
if(NOT name MATCHES "^rundbriefwerkstatt_[0-9.]+-[0-9]+_[a-z0-9]+\\.deb$")
  message(FATAL_ERROR "package file not named as Debian names them: ${name}")
endif()
file(RENAME ${debs} ${SCRATCH}/rundbriefwerkstatt.deb)
file(GLOB ddebs ${SCRATCH}/cpack/rundbriefwerkstatt-dbgsym_*.ddeb)
if(NOT ddebs)
  message(FATAL_ERROR "cpack made no package of debug symbols")
endif()
file(RENAME ${ddebs} ${SCRATCH}/rundbriefwerkstatt-dbgsym.ddeb)
execute_process(COMMAND dpkg-deb -x ${SCRATCH}/rundbriefwerkstatt.deb ${SCRATCH}/root
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dpkg-deb -x failed")
endif()
message(STATUS "unpacked ${SCRATCH}/rundbriefwerkstatt.deb into ${SCRATCH}/root")
