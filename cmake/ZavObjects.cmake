# zav_add_object_deliverable(NAME <name> SOURCES <files...> [LIBS <targets...>]
#                            [INCLUDES <dirs...>])
# One layer of the access layer, or one deliverable object set of a module
# library: the sources compile once into the OBJECT library <name>_objects
# (position independent, hidden unless exported, the project's warnings),
# and <name> is the target others link. Linking <name> brings its objects
# and, through LIBS, the objects of the layers below it, each exactly once
# however many paths lead to it (a program may link a layer and one above
# it, or `access` and a layer). Link <name>, never <name>_objects: that
# would bring the same objects a second time. INCLUDES defaults to the
# calling folder; it is public, as are LIBS.
function(zav_add_object_deliverable)
  cmake_parse_arguments(D "" "NAME" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT D_NAME OR NOT D_SOURCES)
    message(FATAL_ERROR "zav_add_object_deliverable needs NAME and SOURCES")
  endif()
  if(NOT D_INCLUDES)
    set(D_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(objects ${D_NAME}_objects)
  add_library(${objects} OBJECT ${D_SOURCES})
  set_target_properties(${objects} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${objects} PUBLIC ${D_INCLUDES})
  target_link_libraries(${objects} PUBLIC ${D_LIBS} PRIVATE zav_warnings)
  # Object files named by the interface reach every program that links
  # <name>, directly or through another layer, and the link step drops the
  # repeats.
  add_library(${D_NAME} INTERFACE)
  target_link_libraries(${D_NAME} INTERFACE ${objects} $<TARGET_OBJECTS:${objects}>)
endfunction()
