# GNUstep's AppKit for the Objective-C++ parts on Linux, compiled by g++'s
# Objective-C++ front end. Sets GNUSTEP_OBJC_FLAGS and GNUSTEP_GUI_LIBS from
# gnustep-config and defines nuvra_gnustep_source().
find_program(GNUSTEP_CONFIG gnustep-config REQUIRED)
execute_process(COMMAND ${GNUSTEP_CONFIG} --objc-flags
                OUTPUT_VARIABLE GNUSTEP_OBJC_FLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${GNUSTEP_CONFIG} --gui-libs
                OUTPUT_VARIABLE GNUSTEP_GUI_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(GNUSTEP_OBJC_FLAGS UNIX_COMMAND "${GNUSTEP_OBJC_FLAGS}")
separate_arguments(GNUSTEP_GUI_LIBS UNIX_COMMAND "${GNUSTEP_GUI_LIBS}")
# -MMD/-MP would write dependency files into the source folder.
list(REMOVE_ITEM GNUSTEP_OBJC_FLAGS -MMD -MP -I.)
# Toolkit headers are system headers: our warnings are not theirs.
list(TRANSFORM GNUSTEP_OBJC_FLAGS REPLACE "^-I(.*)" "-isystem;\\1")

# Compiles `source` (an .mm or .m file of `target`, in the calling folder)
# as Objective-C++ or Objective-C with GNUstep's flags, through the C++ or C
# compiler, and links `target` with GNUstep's GUI libraries. Other sources
# of the target stay plain C++.
function(nuvra_gnustep_source target source)
  if(source MATCHES "\\.mm$")
    set_source_files_properties(${source} PROPERTIES LANGUAGE CXX
      COMPILE_OPTIONS "-x;objective-c++;${GNUSTEP_OBJC_FLAGS};-Wno-subobject-linkage")
  else()
    set_source_files_properties(${source} PROPERTIES LANGUAGE C
      COMPILE_OPTIONS "-x;objective-c;${GNUSTEP_OBJC_FLAGS}")
  endif()
  target_link_libraries(${target} PRIVATE ${GNUSTEP_GUI_LIBS})
endfunction()
