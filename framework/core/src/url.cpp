#include "framework/url.hpp"
