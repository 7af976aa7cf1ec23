# The lower layers (common, content, audio) must stay free of Qt Widgets. Their sources see
# a guard directory first on the include path; any Qt Widgets header pulls in
# <QtWidgets/qtwidgetsglobal.h>, which the guard replaces with a hard error.
set(KB_LAYER_GUARD_DIR ${CMAKE_CURRENT_LIST_DIR}/layer-guard)

function(kb_forbid_widgets target)
    target_include_directories(${target} BEFORE PRIVATE ${KB_LAYER_GUARD_DIR})
endfunction()
