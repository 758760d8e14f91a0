#!/usr/bin/lua
local n = 0
return { loop = function() n = n + 1 end }
