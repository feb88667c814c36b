# The values that one configure-time module sets and other modules read, each
# listed here with the module that sets it. The owner sets a value with
# share(); a reader gets it with shared(), which stops the configure when the
# owner has not run yet, so that the include order in the top-level
# CMakeLists.txt cannot change the product without a word.

# The Debian package's name, which also names the documentation folder.
set(shared_owner_package_name install)
# Where the README and the licence are installed, below the prefix.
set(shared_owner_doc_dir install)
# ON in the Clang address build, whose code carries libFuzzer's hooks.
set(shared_owner_fuzzing sanitizers)
# Where the link of school_records records the glibc it carries.
set(shared_owner_built_using_file linking)
# The hardening flags, listed so that the ELF fixtures can each lack one.
set(shared_owner_hardening_compile_options hardening)
set(shared_owner_hardening_link_options hardening)

# share(NAME VALUE...): gives NAME its value for every module and folder,
# the owner's own scope included.
function(share name)
    if(NOT DEFINED shared_owner_${name})
        message(FATAL_ERROR "${name} is not listed in cmake/shared.cmake")
    endif()
    set_property(GLOBAL PROPERTY shared_${name} "${ARGN}")
    set(${name} "${ARGN}" PARENT_SCOPE)
endfunction()

# shared(NAME...): sets each NAME in the caller's scope to its shared value.
function(shared)
    foreach(name ${ARGN})
        get_property(is_set GLOBAL PROPERTY shared_${name} SET)
        if(NOT is_set)
            message(FATAL_ERROR "${name} is read before cmake/${shared_owner_${name}}.cmake sets it: "
                                "include(${shared_owner_${name}}) must come first in CMakeLists.txt")
        endif()
        get_property(value GLOBAL PROPERTY shared_${name})
        set(${name} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()
