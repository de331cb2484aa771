# A release build must not carry the development defaults of build_settings.cmake: the bundled
# local server's loopback addresses, plain http, the development token, key, client and project,
# or the placeholder ".example" links. Included by build_settings.cmake when LUMI_RELEASE is on;
# also runs on its own (cmake -D... -P cmake/release_check.cmake) for its test.
include(${CMAKE_CURRENT_LIST_DIR}/dev_settings.cmake)

function(lumi_check_release_settings)
    set(problems "")
    set(addresses
        LUMI_CONTENT_SERVER_BASE LUMI_DOCUMENT_SERVER_BASE LUMI_IDENTITY_BASE LUMI_SECURE_TOKEN_BASE
        LUMI_OAUTH_AUTHORIZATION_ENDPOINT LUMI_OAUTH_TOKEN_ENDPOINT LUMI_MOBILE_STORE_LINK
        LUMI_WEBSITE_LINK LUMI_POLICY_LINK LUMI_SHARE_DOWNLOAD_LINK)
    foreach(name IN LISTS addresses)
        set(value "${${name}}")
        string(TOLOWER "${value}" lower)
        if(NOT lower MATCHES "^https://[^/]")
            list(APPEND problems "${name} is not an https address")
        elseif(lower MATCHES "^https://(localhost|127\\.0\\.0\\.1|\\[::1\\])([:/]|$)")
            list(APPEND problems "${name} points at this machine")
        elseif(lower MATCHES "^https://[^/]*\\.example([:/]|$)")
            list(APPEND problems "${name} is a placeholder address")
        endif()
    endforeach()
    foreach(name IN LISTS LUMI_DEV_SETTING_NAMES)
        if("${${name}}" STREQUAL "${LUMI_DEV_${name}}")
            list(APPEND problems "${name} is still the development value")
        endif()
    endforeach()
    foreach(name LUMI_PROBE_HOST_PRIMARY LUMI_PROBE_HOST_SECONDARY)
        string(TOLOWER "${${name}}" lower)
        if(lower STREQUAL "localhost" OR lower STREQUAL "127.0.0.1" OR lower STREQUAL "::1")
            list(APPEND problems "${name} names this machine")
        endif()
    endforeach()
    if(problems)
        list(JOIN problems "\n  " text)
        message(FATAL_ERROR
            "A release build cannot use the development defaults:\n  ${text}\n"
            "Set the real values with -D<name>=..., or configure with -DLUMI_RELEASE=OFF for a "
            "development build.")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    lumi_check_release_settings()
endif()
