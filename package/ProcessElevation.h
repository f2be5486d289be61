#pragma once

// Whether the process token is elevated. Asked once and remembered until
// exit; a token that cannot be opened or queried counts as not elevated.
bool IsProcessElevated();
