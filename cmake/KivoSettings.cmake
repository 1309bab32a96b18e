# Deployment settings. Every value that names a deployment is set here at
# configure time (-DKIVO_API_KEY=...) and can be overridden again at run time
# through the environment variable of the same name. The defaults point at a
# kivo-backend on this machine.
set(KIVO_BUNDLE_ID "app.kivo.desktop" CACHE STRING "Application identifier (keychain service, log category)")
set(KIVO_PROJECT_ID "kivo-local" CACHE STRING "Backend project identifier")
set(KIVO_API_KEY "local-api-key" CACHE STRING "Web API key of the identity and secure-token services")
set(KIVO_BACKEND_URL "http://127.0.0.1:8787" CACHE STRING "Root address of a kivo-backend; the four service addresses below default to paths under it")
set(KIVO_IDENTITY_URL "${KIVO_BACKEND_URL}/identity" CACHE STRING "Identity service base address")
set(KIVO_SECURE_TOKEN_URL "${KIVO_BACKEND_URL}/securetoken" CACHE STRING "Secure-token service base address")
set(KIVO_FIRESTORE_URL "${KIVO_BACKEND_URL}/firestore" CACHE STRING "Document database base address")
set(KIVO_FUNCTIONS_URL "${KIVO_BACKEND_URL}/functions/${KIVO_PROJECT_ID}" CACHE STRING "Callable functions base address")
set(KIVO_SUPPORT_EMAIL "support@localhost" CACHE STRING "Support address shown to users")
set(KIVO_WEBSITE_URL "http://127.0.0.1:8787/" CACHE STRING "Product web site")
