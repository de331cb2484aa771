# Runs the release check on tables of settings: real values pass; each development default or
# unsafe address left in fails, and the message names the setting.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/dev_settings.cmake)

set(real
    LUMI_CONTENT_SERVER_BASE=https://content.lumiprep.in
    LUMI_DOCUMENT_SERVER_BASE=https://docs.lumiprep.in
    LUMI_IDENTITY_BASE=https://identitytoolkit.googleapis.com
    LUMI_SECURE_TOKEN_BASE=https://securetoken.googleapis.com
    LUMI_OAUTH_AUTHORIZATION_ENDPOINT=https://accounts.google.com/o/oauth2/v2/auth
    LUMI_OAUTH_TOKEN_ENDPOINT=https://oauth2.googleapis.com/token
    LUMI_MOBILE_STORE_LINK=https://play.google.com/store/apps/details?id=in.lumiprep
    LUMI_WEBSITE_LINK=https://lumiprep.in
    LUMI_POLICY_LINK=https://lumiprep.in/privacy
    LUMI_SHARE_DOWNLOAD_LINK=https://lumiprep.in/download
    LUMI_APP_TOKEN=Rk4e9TQzLm2Wc7Hv1Xp0Ys8Nd
    LUMI_APP_KEY=q8T!f2Lz#9Wm4Xc7Rv1Kp6Hd3Ys0Nb5J
    LUMI_OAUTH_CLIENT_ID=123456789012-abc.apps.googleusercontent.com
    LUMI_OAUTH_CLIENT_SECRET=GOCSPX-AbCdEfGhIjKlMnOpQrStUvWxYz12
    LUMI_FIREBASE_API_KEY=AIzaSyA-realkey
    LUMI_FIREBASE_APP_ID=1:123456789012:web:abcdef0123456789
    LUMI_FIREBASE_PROJECT_ID=lumiprep-prod
    LUMI_PROBE_HOST_PRIMARY=www.google.com
    LUMI_PROBE_HOST_SECONDARY=one.one.one.one)

# Runs the check with `real` changed by the given NAME=value pairs.
function(run_check outVar errVar)
    set(defines "")
    foreach(pair IN LISTS real ARGN)
        list(APPEND defines "-D${pair}")
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} ${defines} -P ${CHECK}
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
    set(${outVar} ${rc} PARENT_SCOPE)
    set(${errVar} "${err}" PARENT_SCOPE)
endfunction()

set(failures "")
macro(expect_refused what setting)
    run_check(rc err ${ARGN})
    if(rc EQUAL 0)
        list(APPEND failures "${what}: passed")
    elseif(NOT err MATCHES "${setting}")
        list(APPEND failures "${what}: the message does not name ${setting}:\n${err}")
    endif()
endmacro()

run_check(rc err)
if(NOT rc EQUAL 0)
    list(APPEND failures "real values: refused:\n${err}")
endif()

expect_refused("the local server" LUMI_CONTENT_SERVER_BASE
               LUMI_CONTENT_SERVER_BASE=https://127.0.0.1:8765)
expect_refused("plain http" LUMI_OAUTH_TOKEN_ENDPOINT LUMI_OAUTH_TOKEN_ENDPOINT=http://oauth.lumiprep.in/t)
expect_refused("a placeholder link" LUMI_POLICY_LINK LUMI_POLICY_LINK=https://lumiprep.example/privacy)
expect_refused("the probe on this machine" LUMI_PROBE_HOST_PRIMARY LUMI_PROBE_HOST_PRIMARY=localhost)
foreach(name IN LISTS LUMI_DEV_SETTING_NAMES)
    expect_refused("${name} left" ${name} "${name}=${LUMI_DEV_${name}}")
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
