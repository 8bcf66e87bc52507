#pragma once

namespace portico::test {

// Headless Qt and Chromium, and a fresh HOME and XDG folders for this test
// process, so that no test touches a real user's preferences. Also tells the
// tests where the built program and the fixtures are (PORTICO_BINARY,
// PORTICO_TEST_FIXTURES). Call before the Qt application object exists.
void prepareTestEnvironment();

} // namespace portico::test
