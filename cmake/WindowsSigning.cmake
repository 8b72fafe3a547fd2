# Authenticode signing of the Windows modules (Brindleway_16.dll, Velmara.dll).
#
# Settings, each a cache variable or, when that is empty, the environment variable of
# the same name at configure time. They are never part of the repository and never
# printed: the build writes them into <build>/signing_settings (readable by the owner
# only) and the signing step reads them from there (scripts/sign).
#   QUILLORA_SIGNING_CERTIFICATE    the signing certificate (chain), PEM or DER
#   QUILLORA_SIGNING_KEY            its private key
#   QUILLORA_SIGNING_PASSWORD_FILE  optional: a file holding the key's password
#   QUILLORA_TIMESTAMP_URL          the RFC 3161 timestamp server, or instead
#   QUILLORA_TSA_CERTIFICATE, QUILLORA_TSA_KEY   a timestamp authority of one's own, used
#                                   through osslsigncode's built-in one (offline builds)
# With a certificate and key, every module is signed right after it is linked (SHA-256,
# with a timestamp countersignature) and its PE header checksum is set and checked.
# Without them the modules are unsigned, with the checksum set, and configuring says so
# once.
#
# quillora_sign_module(target)   adds that step to a DLL target.
include_guard(GLOBAL)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(quillora_signing_settings
  QUILLORA_SIGNING_CERTIFICATE QUILLORA_SIGNING_KEY QUILLORA_SIGNING_PASSWORD_FILE
  QUILLORA_TIMESTAMP_URL QUILLORA_TSA_CERTIFICATE QUILLORA_TSA_KEY)
set(QUILLORA_SIGNING_CERTIFICATE "" CACHE FILEPATH "Authenticode signing certificate (not in the repository)")
set(QUILLORA_SIGNING_KEY "" CACHE FILEPATH "Private key of the signing certificate (not in the repository)")
set(QUILLORA_SIGNING_PASSWORD_FILE "" CACHE FILEPATH "File holding the key's password (optional)")
set(QUILLORA_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server for the countersignature")
set(QUILLORA_TSA_CERTIFICATE "" CACHE FILEPATH "Own timestamp authority's certificate chain (instead of a server)")
set(QUILLORA_TSA_KEY "" CACHE FILEPATH "Own timestamp authority's key (instead of a server)")

set(quillora_settings_text "")
foreach(setting IN LISTS quillora_signing_settings)
  set(value "${${setting}}")
  if(value STREQUAL "" AND DEFINED ENV{${setting}})
    set(value "$ENV{${setting}}")
  endif()
  set(quillora_signing_${setting} "${value}")
  if(NOT value STREQUAL "")
    string(APPEND quillora_settings_text "${setting}=${value}\n")
  endif()
endforeach()

set(QUILLORA_SIGNING_SETTINGS_FILE "${CMAKE_BINARY_DIR}/signing_settings")
if(quillora_signing_QUILLORA_SIGNING_CERTIFICATE AND quillora_signing_QUILLORA_SIGNING_KEY)
  if(NOT quillora_signing_QUILLORA_TIMESTAMP_URL AND
     NOT (quillora_signing_QUILLORA_TSA_CERTIFICATE AND quillora_signing_QUILLORA_TSA_KEY))
    message(FATAL_ERROR "Signing: a certificate and key are set but no QUILLORA_TIMESTAMP_URL "
                        "(or QUILLORA_TSA_CERTIFICATE and QUILLORA_TSA_KEY); released modules "
                        "carry a timestamp countersignature")
  endif()
  set(QUILLORA_SIGNING ON)
  file(WRITE "${QUILLORA_SIGNING_SETTINGS_FILE}.tmp" "")
  file(CHMOD "${QUILLORA_SIGNING_SETTINGS_FILE}.tmp" PERMISSIONS OWNER_READ OWNER_WRITE)
  file(APPEND "${QUILLORA_SIGNING_SETTINGS_FILE}.tmp" "${quillora_settings_text}")
  file(RENAME "${QUILLORA_SIGNING_SETTINGS_FILE}.tmp" "${QUILLORA_SIGNING_SETTINGS_FILE}")
  message(STATUS "Signing: the Windows modules are signed with Authenticode after linking")
else()
  set(QUILLORA_SIGNING OFF)
  file(REMOVE "${QUILLORA_SIGNING_SETTINGS_FILE}")
  message(STATUS "Signing: no signing certificate and key set (QUILLORA_SIGNING_CERTIFICATE, "
                 "QUILLORA_SIGNING_KEY); the Windows modules are built unsigned")
endif()

function(quillora_sign_module target)
  if(QUILLORA_SIGNING)
    set(mode --settings "${QUILLORA_SIGNING_SETTINGS_FILE}")
  else()
    set(mode --checksum-only)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/sign" ${mode} "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()
