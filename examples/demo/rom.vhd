-------------------------------------------------------------------------------
-- rom.vhd
-- Program memory: sixteen instruction words in a synchronous look-up
-- table.  The last line of this file has no line end, on purpose.
-------------------------------------------------------------------------------

library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

library work;
use work.pkg.all;

entity rom is
  port (
    clk  : in  std_logic;
    en   : in  std_logic;                  -- read enable
    addr : in  addr_t;
    data : out word_t
  );
end entity rom;


architecture table of rom is

  -- The demo program.  The values after each step are those of the
  -- accumulator; the program ends with acc = 5 and r4 = 5.
  constant PROGRAM : word_array_t(0 to ROM_DEPTH-1) := (
     0 => OP_LDI & X"5",                   -- acc := 5
     1 => OP_STA & X"1",                   -- r1  := acc
     2 => OP_LDI & X"3",                   -- acc := 3
     3 => OP_ADD & X"1",                   -- acc := acc + r1      ( 8)
     4 => OP_STA & X"2",                   -- r2  := acc
     5 => OP_SHL & X"0",                   -- acc := acc * 2       (16)
     6 => OP_XOR & X"2",                   -- acc := acc xor r2    (24)
     7 => OP_STA & X"3",                   -- r3  := acc
     8 => X"AF",                           -- LDI 15               (15)
     9 => OP_AND & X"3",                   -- acc := acc and r3    ( 8)
    10 => OP_SUB & X"1",                   -- acc := acc - r1      ( 3)
    11 => OP_OR  & X"2",                   -- acc := acc or r2     (11)
    12 => OP_SHR & X"0",                   -- acc := acc / 2       ( 5)
    13 => B"1001_0100",                    -- STA 4: r4 := acc
    14 => OP_HLT & X"0",                   -- stop
    others => (others => '0')              -- NOP
  );

  -- pragma rom_style block
  signal data_r : word_t := (others => '0');

begin

  read_port : process (clk)
  begin
    if clk'event and clk = '1' then
      if en = '1' then
        data_r <= PROGRAM(to_integer(unsigned(addr)));
      end if;
    end if;
  end process read_port;

  data <= data_r;

end architecture table; -- end of rom.vhd