local n = 0
return { name = "Seed", version = "1", init = function(v) print("init", v) end,
  loop = function() n = n + 1 if n % 3 == 0 then error("third") end end,
  destroy = function() print(json.encode({ n = n })) end }
