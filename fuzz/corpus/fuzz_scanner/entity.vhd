library ieee; use ieee.std_logic_1164.all;
entity ALU is
  port (a, b : in std_logic_vector(7 downto 0); -- operands
        y : out std_logic);
end entity alu;
architecture rtl of alu is
begin
  -- synopsys translate_off
  assert a /= b report "a""b" severity note;
  -- pragma translate_on
  y <= a(0) when rising_edge(clk) else '0';
end;
