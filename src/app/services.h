#pragma once

namespace portico {

// Registers the per-user folder service and the preferences store. Each
// registration is guarded on its own: a failure prints one line and start-up
// goes on.
void registerServices();

} // namespace portico
