# Layer checks. Each engine layer is linked whole, with only the layers below it, into a small
# program: a call to a higher layer is then an undefined reference and fails the build. A scan
# of the includes fails the build on an include of a higher layer's header, which a link
# cannot see (constants, inline functions, types).
function(qv_layer_check layer)
  add_executable(${layer}_layer_check ${PROJECT_SOURCE_DIR}/cmake/layer_check_main.cpp)
  target_link_libraries(${layer}_layer_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${layer}>"
                        ${ARGN} qv_options)
endfunction()
qv_layer_check(qv_base)
qv_layer_check(qv_protocol qv_base)
qv_layer_check(qv_engine qv_protocol qv_base)
qv_layer_check(qv_xmlengine qv_base)

# The scan runs again whenever a source is added or changed.
file(GLOB_RECURSE qv_layer_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h
     ${PROJECT_SOURCE_DIR}/src/*.cpp)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/layers.ok
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${CMAKE_BINARY_DIR}/layers.ok
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake ${qv_layer_sources}
  COMMENT "Checking that no layer includes a higher one"
  VERBATIM)
add_custom_target(qv_layer_includes ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.ok)
