-- The sprites case: <count> 32 x 32 sprites moving by their own speeds and bouncing
-- off the edges of a 960 x 540 room, drawn each frame through one SpriteBatch.
-- Arguments: count, warm-up seconds, measured seconds, the sprite's PNG file (a square
-- or a disc). Frames are counted at the present; after the warm-up it prints "peer <frames per second>"
-- and quits.
local count, warmup, seconds, imagePath = 1000, 2, 10, nil
local width, height, side = 960, 540, 32
local xs, ys, dxs, dys = {}, {}, {}, {}
local batch

-- The runner's case places its movers with this generator, in this order.
local seed = 12345
local function nextInRange(range)
    seed = (seed * 1664525 + 1013904223) % 4294967296
    return math.floor(seed / 256) % range
end

function love.load(arg)
    count = tonumber(arg[1]) or count
    warmup = tonumber(arg[2]) or warmup
    seconds = tonumber(arg[3]) or seconds
    imagePath = arg[4]
    -- The benchmark game's own image, read from where the benchmark keeps it.
    local file = assert(io.open(assert(imagePath, "no image named"), "rb"))
    local bytes = file:read("*a")
    file:close()
    love.graphics.setDefaultFilter("nearest", "nearest")
    local image = love.graphics.newImage(love.filesystem.newFileData(bytes, "square32.png"))
    batch = love.graphics.newSpriteBatch(image, count, "stream")
    -- Ids as the runner gives them: its frame clock is the first instance.
    for i = 1, count do
        local id = 100001 + i
        xs[i] = nextInRange(width - side)
        ys[i] = nextInRange(height - side)
        dxs[i] = (id % 2 == 1 and 1 or -1) * (1 + id % 4)
        dys[i] = (math.floor(id / 2) % 2 == 1 and 1 or -1) * (1 + math.floor(id / 4) % 4)
        batch:add(xs[i], ys[i])
    end
end

local function step()
    for i = 1, count do
        local x, y = xs[i] + dxs[i], ys[i] + dys[i]
        if x < 0 or x > width then dxs[i] = -dxs[i] end
        if y < 0 or y > height then dys[i] = -dys[i] end
        xs[i], ys[i] = x, y
        batch:set(i, x, y)
    end
end

function love.draw()
    love.graphics.clear(0x10 / 255, 0x20 / 255, 0x40 / 255)
    love.graphics.draw(batch)
end

-- love.run without the default loop's 1 ms sleep per frame: as fast as it goes.
function love.run()
    love.load(love.arg.parseGameArguments(arg))
    local timer, graphics, event = love.timer, love.graphics, love.event
    timer.step()
    local started = timer.getTime()
    local measuredFrom, frames = nil, 0
    return function()
        event.pump()
        for name, a in event.poll() do
            if name == "quit" then return a or 0 end
        end
        step()
        graphics.origin()
        love.draw()
        graphics.present()
        local now = timer.getTime()
        if not measuredFrom then
            if now - started >= warmup then measuredFrom = now end
        else
            frames = frames + 1
            if now - measuredFrom >= seconds then
                print(string.format("peer %.6g", frames / (now - measuredFrom)))
                io.stdout:flush()
                return 0
            end
        end
    end
end
