-- The movers of the bytecode benchmark (bench/BytecodeGame.h, bench/peers/bytecode)
-- as a plain loop in a stand-alone interpreter: no window, no frame pacing, timed
-- in-process. Arguments: count, warm-up frames, measured frames. Prints
-- "peer <microseconds> <sum of x>" for the measured frames.
local W, H = 960, 540

local Mover = {}
Mover.__index = Mover

function Mover.new(x, y)
    return setmetatable({x = x, y = y, vx = x % 7 - 2.75, vy = y % 5 - 1.75}, Mover)
end

function Mover:step()
    self.x = self.x + self.vx
    self.y = self.y + self.vy
    if self.x < 0 or self.x > W then
        self.vx = -self.vx
    end
    if self.y < 0 or self.y > H then
        self.vy = -self.vy
    end
end

local count, warm, frames = tonumber(arg[1]), tonumber(arg[2]), tonumber(arg[3])
local instances = {}
for i = 0, count - 1 do
    instances[#instances + 1] = Mover.new((i * 37) % W, (i * 91) % H)
end

-- The runner's game steps its movers warm + frames - 1 times before the checksum.
local function frame()
    for i = 1, #instances do
        local instance = instances[i]
        instance:step()
    end
end

for _ = 1, warm - 1 do
    frame()
end
local start = os.clock()
for _ = 1, frames do
    frame()
end
local seconds = os.clock() - start
local sum = 0
for _, instance in ipairs(instances) do
    sum = sum + instance.x
end
print(string.format("peer %d %.2f", math.floor(seconds * 1e6 + 0.5), sum))
