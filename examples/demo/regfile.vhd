-------------------------------------------------------------------------------
-- regfile.vhd
-- Sixteen eight-bit registers with one synchronous write port and one
-- asynchronous read port.  This file is stored with CR LF line ends.
-------------------------------------------------------------------------------

library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

library work;
use work.pkg.all;

Entity regfile Is
  port (
    Clk   : in  std_logic;
    we    : in  std_logic;                 -- write enable, active high
    waddr : in  addr_t;
    wdata : in  word_t;
    raddr : in  addr_t;
    rdata : out word_t
  );
End Entity regfile;


Architecture rtl Of regfile Is

  signal regs : word_array_t(0 to REG_COUNT-1) := (others => (others => '0'));

Begin

  -- The address must be wide enough to reach every register.
  assert 2**addr_t'length >= REG_COUNT
    report "regfile: address too narrow for the register count"
    severity failure;

  write_port : process (Clk)
  begin
    if rising_edge(Clk) then
      if we = '1' then
        regs(to_integer(unsigned(waddr))) <= wdata;
      end if;
    end if;
  end process write_port;

  rdata <= regs(to_integer(unsigned(raddr)));

  -- vorum_t_off
  -- Simulation only: log every register write to the transcript.
  trace : process (Clk)
    variable index : natural;
  begin
    if rising_edge(Clk) and we = '1' and VERBOSE then
      index := to_integer(unsigned(waddr));
      report "regfile: r" & pad_left(integer'image(index), 2)
           & " <= " & to_hex(wdata) & " at " & time'image(now);
    end if;
  end process trace;
  -- vorum_t_on

End Architecture rtl;
