# SPDX-License-Identifier: GPL-3.0-or-later
# Linking content into executables.
#
# zavex_embed_resources(<target> <TYPE> <id> <file> [<TYPE> <id> <file>]...)
#   TYPE is RCDATA, BITMAP or ICON. Each file (a source file, or a file that a
#   custom command of the same directory generates) becomes a byte array in a
#   generated source of <target> that registers the table at start-up, so that
#   zavex::platform::findResource(type, id) returns its bytes. Files made in
#   another directory need add_dependencies(<target> <their-target>) as well.
#   On Windows the files become the executable's own PE resources instead,
#   through a generated .rc file compiled by windres (an ICON becomes an icon
#   group with its images, as the system's LoadIcon wants it), and
#   findResource finds them with the system's resource calls.
#
# zavex_add_payload(<target> <record-file> | EMPTY)
#   Places the bytes of <record-file>, a whole NFO record (platform/payload.h),
#   or with EMPTY a record that carries no text, into a writable
#   section named "." of <target>; zavex::platform::payloadRecord() returns
#   them. The array is one contiguous, unrelocated block, so a tool can find
#   it in the built executable by its magic number and rewrite it.

function(zavex_embed_resources target)
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_generate.cmake)
    set(args ${ARGN})
    list(LENGTH args count)
    math(EXPR rest "${count} % 3")
    if(count EQUAL 0 OR NOT rest EQUAL 0)
        message(FATAL_ERROR "zavex_embed_resources(${target}): expected TYPE id file triples")
    endif()
    get_property(serial TARGET ${target} PROPERTY ZAVEX_EMBED_SERIAL)
    if(NOT serial)
        set(serial 0)
    endif()
    math(EXPR next "${serial} + 1")
    set_property(TARGET ${target} PROPERTY ZAVEX_EMBED_SERIAL ${next})

    set(manifest "")
    set(files "")
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 3)
        math(EXPR j "${i} + 1")
        math(EXPR k "${i} + 2")
        list(GET args ${i} type)
        list(GET args ${j} id)
        list(GET args ${k} file)
        if(NOT type MATCHES "^(RCDATA|BITMAP|ICON)$")
            message(FATAL_ERROR "zavex_embed_resources(${target}): unknown type ${type}")
        endif()
        if(NOT id MATCHES "^[0-9]+$" OR id GREATER 65535)
            message(FATAL_ERROR "zavex_embed_resources(${target}): bad number ${id}")
        endif()
        get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        string(APPEND manifest "${type} ${id} ${file}\n")
        list(APPEND files "${file}")
    endforeach()

    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources_${serial})
    # Rewritten only when it changed: a newer manifest would embed the
    # resources again after every configure.
    file(CONFIGURE OUTPUT ${base}.list CONTENT "${manifest}" @ONLY)
    if(WIN32)
        set(mode rc)
        set(generated ${base}.rc)
    else()
        set(mode resources)
        set(generated ${base}.cpp)
    endif()
    add_custom_command(
        OUTPUT ${generated}
        COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DLIST=${base}.list -DOUTPUT=${generated}
                -P ${script}
        DEPENDS ${files} ${base}.list ${script}
        COMMENT "Embedding resources into ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${generated})
    target_link_libraries(${target} PRIVATE zavex_platform)
endfunction()

function(zavex_add_payload target record)
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_generate.cmake)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_payload.cpp)
    if(record STREQUAL "EMPTY")
        add_custom_command(
            OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -DMODE=empty-payload -DOUTPUT=${out} -P ${script}
            DEPENDS ${script}
            COMMENT "Placing an empty payload record into ${target}"
            VERBATIM)
        target_sources(${target} PRIVATE ${out})
        target_link_libraries(${target} PRIVATE zavex_platform)
        return()
    endif()
    get_filename_component(record "${record}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DMODE=payload -DRECORD=${record} -DOUTPUT=${out}
                -P ${script}
        DEPENDS ${record} ${script}
        COMMENT "Placing the payload record into ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${out})
    target_link_libraries(${target} PRIVATE zavex_platform)
endfunction()
