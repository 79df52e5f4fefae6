// Which kind of message base an area's tosser options name, read as the tosser reads them.
#pragma once

#include <string_view>

namespace tolm {

// True when the option words (blank-separated, as an area keeps them) make the area a Squish
// base: the last base option decides, any word "-$..." ("-$", "-$m500", "-$s") naming a Squish
// base and "-f" a *.MSG directory; "/" introduces an option as "-" does.
bool IsSquishBaseOptions(std::string_view options);

}  // namespace tolm
