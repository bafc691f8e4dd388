# The layout's font checks again on a desktop that has one of the two stand-in faces alone: a
# fontconfig setup that sees that face and DejaVu (all a clean Debian has) and nothing else.
find_program(QUENBY_FC_LIST fc-list)
function(quenby_font_dir family out)
    set(dir "")
    if(QUENBY_FC_LIST)
        execute_process(COMMAND ${QUENBY_FC_LIST} -f "%{file}\n" "${family}"
                        OUTPUT_VARIABLE files OUTPUT_STRIP_TRAILING_WHITESPACE)
        string(REPLACE "\n" ";" files "${files}")
        list(FILTER files INCLUDE REGEX ".")
        if(files)
            list(GET files 0 first)
            get_filename_component(dir "${first}" DIRECTORY)
        endif()
    endif()
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

set(QUENBY_FACE_TESTS
    "FormTest.TheWindowIsDrawnInTheExpectedStandIn:FormTest.Every*:PollTest.ClockReads*")
quenby_font_dir("DejaVu Sans" dejavu_dir)
foreach(face IN ITEMS IPAPGothic "Noto Sans CJK JP")
    string(REGEX REPLACE "[^A-Za-z]" "" tag "${face}")
    quenby_font_dir("${face}" face_dir)
    if(NOT face_dir OR NOT dejavu_dir)
        message(STATUS "widget test with ${face} alone left out: the face is not installed "
                       "(scripts/install-deps.sh installs it)")
        continue()
    endif()
    set(conf ${CMAKE_CURRENT_BINARY_DIR}/fonts-${tag}/fonts.conf)
    file(WRITE ${conf} "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
        "<fontconfig>\n  <dir>${face_dir}</dir>\n  <dir>${dejavu_dir}</dir>\n"
        "  <cachedir>${CMAKE_CURRENT_BINARY_DIR}/fonts-${tag}/cache</cachedir>\n</fontconfig>\n")
    add_test(NAME widget-with-${tag}-alone
        COMMAND quenby_widget_tests --gtest_filter=${QUENBY_FACE_TESTS})
    set_tests_properties(widget-with-${tag}-alone PROPERTIES LABELS widget
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FONTCONFIG_FILE=${conf};QUENBY_EXPECT_FACE=${face}")
endforeach()
