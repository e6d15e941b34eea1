// The pure rules of the display operations: the screen list read from the
// display service's reply, and brightness percentages.
#pragma once

#include <string>
#include <vector>

#include "core/json_fwd.h"

namespace qelo {

/// The screen names of a "ListOutputNames" reply, in order:
/// - an empty reply (null or "") gives no names;
/// - an array gives its elements, each as text (a non-text element in its
///   compact JSON form);
/// - a text is parsed as JSON: a list gives its elements as above, a quoted
///   name gives that one name, and a text that is not JSON, or JSON of any
///   other kind (a number, an object), is one name, the text itself;
/// - any other reply (a number, an object) is one name, its JSON form.
std::vector<std::string> screen_list(const Json& reply);

/// A brightness fraction (0.0 darkest, 1.0 brightest) as a whole
/// percentage: fraction times 100, rounded to the nearest whole number, an
/// exact half to the even neighbour (0.625 gives 62, 0.375 gives 38, 0.005
/// gives 0).
long long brightness_percent(double fraction);

}  // namespace qelo
