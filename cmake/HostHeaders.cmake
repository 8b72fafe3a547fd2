# The header-only libraries of the build host (stb, nlohmann/json, CLI11) for a cross build
# (Windows, the web page): /usr/include as a whole would bring the host's C library
# headers in, so each folder is linked on its own into <build>/host_headers.
include_guard(GLOBAL)

# Makes the links and sets STB_INCLUDE_DIR, CLI11_INCLUDE_DIR and LZMA_SDK_DIR (the LZMA
# SDK's C sources, compiled for the target); out_var gets the folder.
function(quillora_link_host_headers out_var)
  set(folder_of_links "${CMAKE_BINARY_DIR}/host_headers")
  file(MAKE_DIRECTORY "${folder_of_links}")
  foreach(folder stb nlohmann CLI)
    if(EXISTS "/usr/include/${folder}" AND NOT EXISTS "${folder_of_links}/${folder}")
      file(CREATE_LINK "/usr/include/${folder}" "${folder_of_links}/${folder}" SYMBOLIC)
    endif()
  endforeach()
  set(STB_INCLUDE_DIR "${folder_of_links}" CACHE PATH "stb headers (host, header-only)")
  set(CLI11_INCLUDE_DIR "${folder_of_links}" CACHE PATH "CLI11 headers (host, header-only)")
  set(LZMA_SDK_DIR "/usr/include/lzma" CACHE PATH "LZMA SDK C sources (host, compiled for the target)")
  set(${out_var} "${folder_of_links}" PARENT_SCOPE)
endfunction()
