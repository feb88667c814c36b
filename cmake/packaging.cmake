# The packages of a release build tree, each made by packaging/package.cmake
# into the build tree:
#   cmake --build <build tree> --target package_deb     the Debian package
#   cmake --build <build tree> --target package_tgz     the install as a .tar.gz
#   cmake --build <build tree> --target package_txz     the same as a .tar.xz
#   cmake --build <build tree> --target package_src     the source package
#   cmake --build <build tree> --target packages        all four
# The configure writes <build tree>/package.cmake, which holds what the
# packaging needs to know of this tree and which the targets run; the tests
# run it too, to make a package elsewhere (-DOUT_DIR=...).
include_guard(GLOBAL)
include(install)
include(linking)

# cmake_quoted(OUT VALUE): VALUE as a CMake bracket argument, whatever it
# holds: the bracket gets more `=` than any run of them that closes a bracket
# in VALUE, and the newline after the opening bracket, which CMake drops,
# keeps a leading newline of VALUE.
function(cmake_quoted out value)
    set(equals "")
    string(FIND "${value}]" "]${equals}]" at)
    while(NOT at EQUAL -1)
        string(APPEND equals "=")
        string(FIND "${value}]" "]${equals}]" at)
    endwhile()
    set(${out} "[${equals}[\n${value}]${equals}]" PARENT_SCOPE)
endfunction()

cmake_quoted(source_dir "${PROJECT_SOURCE_DIR}")
cmake_quoted(name "${package_name}")
cmake_quoted(version "${PROJECT_VERSION}")
cmake_quoted(doc "${doc_dir}")
cmake_quoted(strip "${CMAKE_STRIP}")
file(RELATIVE_PATH built_using "${PROJECT_BINARY_DIR}" "${built_using_file}")
cmake_quoted(built_using "${built_using}")
file(
    WRITE "${PROJECT_BINARY_DIR}/package.cmake"
    "# Written by the configure: the packaging of this build tree. Run as
#   cmake -DKIND=deb|tgz|txz|src [-DOUT_DIR=FOLDER] -P package.cmake
set(PACKAGE_BUILD_DIR \"\${CMAKE_CURRENT_LIST_DIR}\")
set(PACKAGE_SOURCE_DIR ${source_dir})
set(PACKAGE_NAME ${name})
set(PACKAGE_VERSION ${version})
set(PACKAGE_DOC_DIR ${doc})
set(PACKAGE_STRIP ${strip})
set(PACKAGE_BUILT_USING_NAME ${built_using})
include(\"\${PACKAGE_SOURCE_DIR}/packaging/package.cmake\")
")

foreach(kind deb tgz txz src)
    add_custom_target(
        package_${kind}
        COMMAND "${CMAKE_COMMAND}" -DKIND=${kind} -P "${PROJECT_BINARY_DIR}/package.cmake"
        DEPENDS mutex_sum school_records
        VERBATIM)
endforeach()
add_custom_target(packages DEPENDS package_deb package_tgz package_txz package_src)
