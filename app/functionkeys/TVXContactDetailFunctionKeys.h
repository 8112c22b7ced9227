#pragma once

// Gives the contact detail the telephone state and picture of a contact's chat address: a search by chat address
// (type 103) on the shared function-key controller; its first key's picture and state reach the detail at once and
// at every change of the key. Called once at launch; none takes it away again.
void TVXInstallContactDetailFunctionKeys();
