# The folders under src/ show the program's layers, and the build keeps to them: a
# folder's targets can include only their own folder's headers and those of the folders
# they link (target_link_libraries), each as "folder/Name.h" ("preview/gst/GstPin.h").
#
# There is no include path to src/ itself. Each folder gets a directory in the build tree
# that holds only that folder, as a link ("include/preview_gst/preview/gst" -> the
# sources' src/preview/gst); its targets put it on their include path and pass it on to
# whoever links them. Including from a folder a target does not link then fails to
# compile: "preview/widgets/VideoWindowWidget.h: No such file or directory".
#
# A folder that holds folders of its own (src/preview) is linked file by file, so that its
# link does not open the folders inside it; a header added to it is linked at the next
# configuration, which the build starts by itself (CONFIGURE_DEPENDS).

# quensel_folder_includes(TARGET FOLDER): FOLDER (below src/) is TARGET's own.
function(quensel_folder_includes target folder)
  string(REPLACE "/" "_" key "${folder}")
  set(root ${CMAKE_BINARY_DIR}/include/${key})
  set(source ${CMAKE_SOURCE_DIR}/src/${folder})
  set(link ${root}/${folder})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(GLOB inner LIST_DIRECTORIES true ${source}/*)
  set(folders "")
  foreach(entry ${inner})
    if(IS_DIRECTORY ${entry})
      list(APPEND folders ${entry})
    endif()
  endforeach()
  if(folders)
    file(MAKE_DIRECTORY ${link})
    file(GLOB headers CONFIGURE_DEPENDS ${source}/*.h)
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      if(NOT EXISTS ${link}/${name})
        file(CREATE_LINK ${header} ${link}/${name} SYMBOLIC)
      endif()
    endforeach()
  elseif(NOT EXISTS ${link})
    file(CREATE_LINK ${source} ${link} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
