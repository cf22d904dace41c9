#pragma once

// One whole batch, from the parameters to the saved map; true when every step
// succeeded.
bool Run();
