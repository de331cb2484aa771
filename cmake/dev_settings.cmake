# The development values of the settings that a release must replace; build_settings.cmake uses
# them as defaults and release_check.cmake refuses them.
set(LUMI_DEV_SETTING_NAMES
    LUMI_APP_TOKEN LUMI_APP_KEY LUMI_OAUTH_CLIENT_ID LUMI_OAUTH_CLIENT_SECRET LUMI_FIREBASE_API_KEY
    LUMI_FIREBASE_APP_ID LUMI_FIREBASE_PROJECT_ID)
set(LUMI_DEV_LUMI_APP_TOKEN "LumiDevToken0123456789abc")
set(LUMI_DEV_LUMI_APP_KEY "lumi-dev-key_0123456789abcdef!#@")
set(LUMI_DEV_LUMI_OAUTH_CLIENT_ID "dev-client-id.apps.googleusercontent.com")
set(LUMI_DEV_LUMI_OAUTH_CLIENT_SECRET "dev-client-secret")
set(LUMI_DEV_LUMI_FIREBASE_API_KEY "dev-api-key")
set(LUMI_DEV_LUMI_FIREBASE_APP_ID "1:000000000000:web:0000000000000000")
set(LUMI_DEV_LUMI_FIREBASE_PROJECT_ID "lumiprep-dev")
