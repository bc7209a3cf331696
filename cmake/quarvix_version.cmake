# The version a build calls itself. project() in the top CMakeLists.txt names the latest
# release; a build of that release (the commit tagged v<version>), of a source tarball or of
# a tree without git is that version. A build of any other commit appends the commit's day and
# short hash, as Debian names snapshots:
#   0.1.0+git20261213.7c3f696
# "+" sorts after the release the commit follows and before the next one, so apt upgrades from
# the release to a snapshot and from a snapshot to the next release; the day orders successive
# snapshots, which a hash alone would not.
#
# Also a script, which prints the version:
#   cmake -D SOURCE_DIR=DIR -D BASE_VERSION=X.Y.Z -P cmake/quarvix_version.cmake

# True in `out_var` when `source_dir` is the top of a git work tree: a tarball unpacked inside
# another repository has no commit of its own.
function(quarvix_own_repository source_dir out_var)
  set(own FALSE)
  find_program(QUARVIX_GIT git)
  if(QUARVIX_GIT)
    execute_process(COMMAND ${QUARVIX_GIT} -C ${source_dir} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH ${source_dir} source_real)
    if(NOT failed AND top STREQUAL source_real)
      set(own TRUE)
    endif()
  endif()
  set(${out_var} ${own} PARENT_SCOPE)
endfunction()

# Sets `out_var` to the version of the tree at `source_dir`, whose latest release is
# `base_version`.
function(quarvix_version source_dir base_version out_var)
  set(version ${base_version})
  quarvix_own_repository(${source_dir} own)
  if(own)
    execute_process(COMMAND ${QUARVIX_GIT} -C ${source_dir} describe --tags --exact-match
                            --match v${base_version} HEAD
                    RESULT_VARIABLE untagged OUTPUT_QUIET ERROR_QUIET)
    if(untagged)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                              ${QUARVIX_GIT} -C ${source_dir} log -1 --abbrev=7
                              --format=%cd.%h --date=format-local:%Y%m%d HEAD
                      OUTPUT_VARIABLE commit RESULT_VARIABLE failed
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      # A repository without a commit yet has nothing to name.
      if(NOT failed AND commit MATCHES "^[0-9]+\\.[0-9a-f]+$")
        set(version ${base_version}+git${commit})
      endif()
    endif()
  endif()
  set(${out_var} ${version} PARENT_SCOPE)
endfunction()

# Makes CMake run again when the commit changes, so that the programs, the package and the
# manual pages never name an old one.
function(quarvix_version_watch_commit source_dir)
  quarvix_own_repository(${source_dir} own)
  if(NOT own)
    return()
  endif()
  set(refs HEAD packed-refs)
  execute_process(COMMAND ${QUARVIX_GIT} -C ${source_dir} symbolic-ref -q HEAD
                  OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(branch)
    list(APPEND refs ${branch})
  endif()
  foreach(ref ${refs})
    execute_process(COMMAND ${QUARVIX_GIT} -C ${source_dir} rev-parse --path-format=absolute
                            --git-path ${ref}
                    OUTPUT_VARIABLE path RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Ninja takes a missing file for one it cannot make.
    if(NOT failed AND EXISTS ${path})
      set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quarvix_version(${SOURCE_DIR} ${BASE_VERSION} version)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
endif()
