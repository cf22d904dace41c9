#pragma once

// Defines CATALOG_FORGE_ADDRESS_SANITIZER in a build with AddressSanitizer,
// whichever compiler made it: the memory of XML documents then comes from
// malloc, which the sanitizer watches, and the tests that measure stack
// frames or lower the address-space limit skip themselves.
#if defined(__SANITIZE_ADDRESS__)
#define CATALOG_FORGE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CATALOG_FORGE_ADDRESS_SANITIZER 1
#endif
#endif
