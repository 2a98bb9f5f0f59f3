-- The instances case as a plain loop: positions in arrays, the walls in a grid of
-- 64-pixel cells, one pass asking each probe's box one pixel to the right against
-- the walls. The room, walls and probes are those of bench/InstancesBench.cpp.
-- Prints "peer <milliseconds per step>".

local ROOM, WALL, PROBE, COUNT, CELL = 3200, 32, 8, 100000, 64

function love.load(arg)
    local steps = tonumber(arg[1]) or 30
    local wx, wy, ww, wh = {}, {}, {}, {}
    local function wall(x, y)
        local n = #wx + 1
        wx[n], wy[n], ww[n], wh[n] = x, y, WALL, WALL
    end
    for i = 0, ROOM / WALL - 1 do
        wall(i * WALL, 0)
        wall(i * WALL, ROOM - WALL)
        if i > 0 and i < ROOM / WALL - 1 then
            wall(0, i * WALL)
            wall(ROOM - WALL, i * WALL)
        end
    end
    local cells = ROOM / CELL
    local grid = {}
    for c = 0, cells * cells - 1 do
        grid[c] = {}
    end
    for i = 1, #wx do
        for cy = math.floor(wy[i] / CELL), math.floor((wy[i] + wh[i] - 1) / CELL) do
            for cx = math.floor(wx[i] / CELL), math.floor((wx[i] + ww[i] - 1) / CELL) do
                local cell = grid[cy * cells + cx]
                cell[#cell + 1] = i
            end
        end
    end
    local px, py, pw, ph, meeting = {}, {}, {}, {}, {}
    local across = 317
    for i = 1, COUNT do
        px[i] = ((i - 1) % across) * 10 + 4
        py[i] = math.floor((i - 1) / across) * 10 + 4
        pw[i], ph[i], meeting[i] = PROBE, PROBE, false
    end
    local floor, max, min = math.floor, math.max, math.min
    local met = 0
    local function step()
        for i = 1, COUNT do
            local left, top = floor(px[i]) + 1, floor(py[i])
            local right, bottom = left + pw[i] - 1, top + ph[i] - 1
            local found = false
            for cy = max(0, floor(top / CELL)), min(cells - 1, floor(bottom / CELL)) do
                for cx = max(0, floor(left / CELL)), min(cells - 1, floor(right / CELL)) do
                    local cell = grid[cy * cells + cx]
                    for k = 1, #cell do
                        local w = cell[k]
                        if left < wx[w] + ww[w] and wx[w] <= right and top < wy[w] + wh[w] and wy[w] <= bottom then
                            found = true
                            break
                        end
                    end
                    if found then break end
                end
                if found then break end
            end
            meeting[i] = found
            if found then met = met + 1 end
        end
    end
    for _ = 1, 5 do
        step()
    end
    local timer = love.timer.getTime
    local began = timer()
    for _ = 1, steps do
        step()
    end
    local spent = timer() - began
    if met == 0 then
        io.stderr:write("instances: no probe met a wall\n")
    end
    print(string.format("peer %.6g", spent * 1000 / steps))
    io.stdout:flush()
    love.event.quit(0)
end
