#pragma once

// Gives every call window's conference and consultation tab the key grid of the shared function-key controller's keys: without its own
// search field (the tab has one), offering only the keys the tab's filter passes; a double-clicked key and a
// key's blind-transfer button go to the tab. Called once at launch; none takes the grid away again.
void TVXInstallConsultTabFunctionKeys();
