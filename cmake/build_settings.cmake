# Every setting of the build is a cache variable, compiled into build_settings.h.
# The defaults point at the bundled local content server so a fresh checkout runs end to end;
# a release build sets the real values with -D, and fails at configure while any development
# default is left (cmake/release_check.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/dev_settings.cmake)

if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    set(_release_default ON)
else()
    set(_release_default OFF)
endif()
set(LUMI_RELEASE ${_release_default} CACHE BOOL "A build for users: the development defaults are refused")

set(LUMI_LOCAL_SERVER_PORT 8765 CACHE STRING "Port of the bundled local content server")
set(_local "http://127.0.0.1:${LUMI_LOCAL_SERVER_PORT}")

# An address of the local server. One still in the local form follows a port changed on an
# existing build; otherwise the build would keep talking to the old port, and the test server's
# addresses, made from the new one, would not replace it.
# The suffix is a plain path (letters and slashes), safe inside the pattern.
function(lumi_local_address name suffix doc)
    if("$CACHE{${name}}" MATCHES "^http://127\\.0\\.0\\.1:[0-9]+${suffix}$"
       AND NOT "$CACHE{${name}}" STREQUAL "${_local}${suffix}")
        set(${name} "${_local}${suffix}" CACHE STRING "${doc}" FORCE)
    else()
        set(${name} "${_local}${suffix}" CACHE STRING "${doc}")
    endif()
endfunction()

# Identity of the program (version resource stand-in)
set(LUMI_COMPANY_NAME "com.lumiprep" CACHE STRING "Company name of the version resource")
set(LUMI_PRODUCT_NAME "quizharbor" CACHE STRING "Product name of the version resource")
set(LUMI_FILE_VERSION "1.0.4.1" CACHE STRING "File version of the version resource")
set(LUMI_PRODUCT_VERSION "1.0.4+1" CACHE STRING "Product version text of the version resource")

# Content and document servers
lumi_local_address(LUMI_CONTENT_SERVER_BASE "" "Base address of the content server")
lumi_local_address(LUMI_DOCUMENT_SERVER_BASE "" "Base address of the document server")
set(LUMI_APP_TOKEN "${LUMI_DEV_LUMI_APP_TOKEN}" CACHE STRING "25-character application token (question downloads)")
set(LUMI_APP_KEY "${LUMI_DEV_LUMI_APP_KEY}" CACHE STRING "32-character key (attempts, sync, registration)")
set(LUMI_PROBE_HOST_PRIMARY "localhost" CACHE STRING "First host name of the connectivity check")
set(LUMI_PROBE_HOST_SECONDARY "localhost" CACHE STRING "Second host name of the connectivity check")

# Firebase project options and the auth service endpoints
set(LUMI_FIREBASE_API_KEY "${LUMI_DEV_LUMI_FIREBASE_API_KEY}" CACHE STRING "Firebase API key")
set(LUMI_FIREBASE_APP_ID "${LUMI_DEV_LUMI_FIREBASE_APP_ID}" CACHE STRING "Firebase app id")
set(LUMI_FIREBASE_MESSAGING_SENDER_ID "000000000000" CACHE STRING "Firebase messaging sender id")
set(LUMI_FIREBASE_PROJECT_ID "${LUMI_DEV_LUMI_FIREBASE_PROJECT_ID}" CACHE STRING "Firebase project id")
set(LUMI_FIREBASE_AUTH_DOMAIN "lumiprep-dev.firebaseapp.com" CACHE STRING "Firebase auth domain")
set(LUMI_FIREBASE_STORAGE_BUCKET "lumiprep-dev.appspot.com" CACHE STRING "Firebase storage bucket")
lumi_local_address(LUMI_IDENTITY_BASE "/identitytoolkit" "Base address of the identity REST service")
lumi_local_address(LUMI_SECURE_TOKEN_BASE "/securetoken" "Base address of the token REST service")

# Google OAuth (desktop sign-in). The defaults are the local server's stand-ins; a release build
# sets the client of a Google desktop app and Google's published endpoints:
#   -DLUMI_OAUTH_AUTHORIZATION_ENDPOINT=https://accounts.google.com/o/oauth2/v2/auth
#   -DLUMI_OAUTH_TOKEN_ENDPOINT=https://oauth2.googleapis.com/token
set(LUMI_OAUTH_CLIENT_ID "${LUMI_DEV_LUMI_OAUTH_CLIENT_ID}" CACHE STRING "OAuth client id")
set(LUMI_OAUTH_CLIENT_SECRET "${LUMI_DEV_LUMI_OAUTH_CLIENT_SECRET}" CACHE STRING "OAuth client secret")
lumi_local_address(LUMI_OAUTH_AUTHORIZATION_ENDPOINT "/oauth/authorize" "OAuth authorisation endpoint")
lumi_local_address(LUMI_OAUTH_TOKEN_ENDPOINT "/oauth/token" "OAuth token endpoint")

# Links and texts
set(LUMI_MS_STORE_LINK "ms-windows-store://pdp/?productid=LUMIPREP" CACHE STRING "Microsoft Store product page")
set(LUMI_MOBILE_STORE_LINK "https://play.google.com/store/apps/details?id=com.lumiprep" CACHE STRING "Mobile store page")
set(LUMI_WEBSITE_LINK "https://lumiprep.example" CACHE STRING "Website")
set(LUMI_SUPPORT_EMAIL "support@lumiprep.example" CACHE STRING "Support mail address")
set(LUMI_POLICY_LINK "https://lumiprep.example/privacy" CACHE STRING "Policy page")
set(LUMI_SHARE_DOWNLOAD_LINK "https://lumiprep.example/download" CACHE STRING "Download link of the share text")
set(LUMI_PUSH_APP_ID "00000000-0000-0000-0000-000000000000" CACHE STRING "Push-notification service app id")
set(LUMI_PLACEHOLDER_EMAIL "guest@lumiprep.example" CACHE STRING "Placeholder e-mail of the drawer header")

if(LUMI_RELEASE)
    include(${CMAKE_CURRENT_LIST_DIR}/release_check.cmake)
    lumi_check_release_settings()
endif()

set(LUMI_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${LUMI_GENERATED_DIR}/build_settings.h @ONLY)

add_library(build_settings INTERFACE)
target_include_directories(build_settings INTERFACE ${LUMI_GENERATED_DIR})
add_library(lumi::build_settings ALIAS build_settings)
