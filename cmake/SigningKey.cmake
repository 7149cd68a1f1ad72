# The plugin verification key compiled into the program. With no explicit key, a local
# Ed25519 pair is generated once under the build directory (private key 0600, never
# committed), so a self-built program trusts what the local packaging tool signs.
set(TORVANE_SIGNING_KEY_FILE "" CACHE FILEPATH "Private key matching the embedded verification key (for tests and the demo)")

if(TORVANE_PLUGIN_PUBLIC_KEY STREQUAL "")
  set(_key_dir ${CMAKE_BINARY_DIR}/keys)
  set(_priv ${_key_dir}/plugin_signing.pem)
  if(NOT EXISTS ${_priv})
    file(MAKE_DIRECTORY ${_key_dir})
    execute_process(COMMAND openssl genpkey -algorithm ed25519 -out ${_priv}
                    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "could not generate the local plugin signing key (openssl genpkey)")
    endif()
    file(CHMOD ${_priv} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  execute_process(COMMAND sh -c "openssl pkey -in '${_priv}' -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \\n'"
                  OUTPUT_VARIABLE _pub RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT _pub MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "could not read the local plugin public key")
  endif()
  set(TORVANE_EMBEDDED_PUBLIC_KEY ${_pub})
  set(TORVANE_SIGNING_KEY_FILE ${_priv} CACHE FILEPATH "" FORCE)
  message(STATUS "torvane: using a locally generated plugin signing key (${_priv})")
else()
  string(TOLOWER "${TORVANE_PLUGIN_PUBLIC_KEY}" TORVANE_EMBEDDED_PUBLIC_KEY)
  string(REPLACE " " "" TORVANE_EMBEDDED_PUBLIC_KEY "${TORVANE_EMBEDDED_PUBLIC_KEY}")
endif()

# Several trusted keys, separated by commas, let a publisher rotate keys: a package verifies
# when any of them signed it.
string(REPLACE "," ";" _keys "${TORVANE_EMBEDDED_PUBLIC_KEY}")
foreach(_key IN LISTS _keys)
  string(LENGTH "${_key}" _len)
  if(NOT _len EQUAL 64 OR NOT _key MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "TORVANE_PLUGIN_PUBLIC_KEY must be 64 hexadecimal digits (several separated by commas)")
  endif()
endforeach()
